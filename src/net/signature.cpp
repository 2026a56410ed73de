#include "net/signature.hpp"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How this works. A signed PE file ends with an attribute certificate table, found through
// the optional header's fifth data directory; its WIN_CERTIFICATE entry holds a PKCS#7
// SignedData whose content (type SPC_INDIRECT_DATA) names a digest of the file. That digest
// covers the whole file except the header's checksum field, the directory entry of the
// table and the table itself. Since the table is outside the digest, it must hold nothing but
// the one signature: it ends the file, and past the PKCS#7 data come only the zeros that pad
// it to 8 bytes. Then three things must hold: the file's digest equals the named one, the
// signer info's signature over the content (through its messageDigest attribute) checks with
// the signer's certificate, and that certificate is one for code signing and chains to the
// trust store. SHA-1 digests are refused. An installer may be hundreds of megabytes, so the
// file is never held whole: the headers and the table are read on their own, and the digest
// reads its ranges a piece at a time.

namespace quorbelin {
namespace {

constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kPeImageDataOid = "1.3.6.1.4.1.311.2.1.15";

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* value) const { Free(value); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

void free_bio_chain(BIO* bio) {
  BIO_free_all(bio);
}

void free_infos(STACK_OF(X509_INFO) * infos) {
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
}

using Pkcs7 = Owned<PKCS7, PKCS7_free>;
using Bio = Owned<BIO, free_bio_chain>;
using Store = Owned<X509_STORE, X509_STORE_free>;
using StoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using Algorithm = Owned<X509_ALGOR, X509_ALGOR_free>;
using OctetString = Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using Object = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using DigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

// The byte ranges of the file that are left out of its digest.
struct PeLayout {
  std::uint64_t file_size = 0;
  std::uint64_t checksum_at = 0;   // 4 bytes
  std::uint64_t directory_at = 0;  // 8 bytes
  std::uint64_t table_at = 0;      // the attribute certificate table
  std::uint64_t table_size = 0;
};

// The signature of an installer is a few kilobytes; the table is read whole, so it is bounded.
constexpr std::uint64_t kMaxCertificateTable = 1 << 20;
// The file's digest is taken through a buffer of this size.
constexpr std::size_t kDigestPiece = 1 << 16;

using Bytes = std::vector<unsigned char>;

std::uint32_t read_le(const Bytes& bytes, std::uint64_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

// The `size` bytes of the file at `at`, which the caller has checked lie inside it.
Result<Bytes> read_bytes(const platform::OpenFile& file, std::uint64_t at, std::uint64_t size) {
  Bytes bytes(size);
  if (auto read = platform::read_exactly(file, at, bytes); !read) {
    return fail("cannot read the file: " + read.error());
  }
  return bytes;
}

std::string oid_text(const ASN1_OBJECT* object) {
  std::array<char, 128> text{};
  OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
  return text.data();
}

std::string openssl_error(const std::string& what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return what + ": " + text.data();
}

std::uint64_t padded_to_8(std::uint64_t size) {
  return (size + 7) / 8 * 8;
}

// Only the headers are read: the MS-DOS stub's pointer, the PE signature with the COFF header,
// and the optional header with its data directories.
Result<PeLayout> pe_layout(const platform::OpenFile& file) {
  PeLayout layout;
  auto size = platform::file_size(file);
  if (!size) return fail("cannot read the file: " + size.error());
  layout.file_size = *size;
  if (layout.file_size < 64) return fail("not a PE file");
  auto dos = read_bytes(file, 0, 64);
  if (!dos) return fail(dos.error());
  if ((*dos)[0] != 'M' || (*dos)[1] != 'Z') return fail("not a PE file");
  std::uint64_t pe = read_le(*dos, 0x3C, 4);
  if (pe + 24 > layout.file_size) return fail("not a PE file");
  auto coff = read_bytes(file, pe, 24);
  if (!coff) return fail(coff.error());
  if (std::memcmp(coff->data(), "PE\0\0", 4) != 0) return fail("not a PE file");
  std::uint64_t optional_size = read_le(*coff, 20, 2);
  std::uint64_t optional = pe + 24;
  if (optional + optional_size > layout.file_size || optional_size < 2) {
    return fail("bad PE header");
  }
  auto header = read_bytes(file, optional, optional_size);
  if (!header) return fail(header.error());
  std::uint32_t magic = read_le(*header, 0, 2);
  if (magic != 0x10B && magic != 0x20B) return fail("bad PE header");
  std::uint64_t directories = magic == 0x10B ? 96 : 112;  // within the optional header
  std::uint64_t entry = directories + 4 * 8;              // the certificate table's entry
  layout.checksum_at = optional + 64;
  layout.directory_at = optional + entry;
  if (entry + 8 > optional_size || read_le(*header, directories - 4, 4) < 5) {
    return fail("no certificate table");
  }
  layout.table_at = read_le(*header, entry, 4);
  layout.table_size = read_le(*header, entry + 4, 4);
  if (layout.table_at == 0 || layout.table_size < 8) return fail("the file is not signed");
  if (layout.table_at < layout.directory_at + 8 ||
      layout.table_at + layout.table_size != layout.file_size) {
    return fail("bad certificate table: it must end the file");
  }
  if (layout.table_size > kMaxCertificateTable) return fail("bad certificate table: too large");
  return layout;
}

// The PKCS#7 DER of the table's one entry, a WIN_CERT_TYPE_PKCS_SIGNED_DATA of revision 2.
// The entry's length may or may not count the padding; either way the table is the DER
// padded with zeros to 8 bytes, so no other data can hide in it.
Result<Pkcs7> signature_of(const Bytes& table) {
  std::uint64_t length = read_le(table, 0, 4);
  std::uint32_t revision = read_le(table, 4, 2);
  std::uint32_t type = read_le(table, 6, 2);
  if (length < 8 || padded_to_8(length) != table.size() || revision != 0x0200 || type != 0x0002) {
    return fail("bad certificate entry");
  }
  const unsigned char* start = &table[8];
  const unsigned char* der = start;
  Pkcs7 p7(d2i_PKCS7(nullptr, &der, static_cast<long>(length - 8)));
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents) {
    return fail(openssl_error("bad PKCS#7 signature"));
  }
  std::uint64_t used = 8 + static_cast<std::uint64_t>(der - start);
  const unsigned char* table_end = table.data() + table.size();
  if (padded_to_8(used) != table.size() ||
      std::any_of(der, table_end, [](unsigned char byte) { return byte != 0; })) {
    return fail("bad certificate entry: extra data after the signature");
  }
  return p7;
}

// What the signer vouched for: the content octets it signed, and the file digest in them.
struct SignedContent {
  const unsigned char* octets = nullptr;
  long length = 0;
  Algorithm digest_algorithm;
  OctetString digest;
};

// Steps into a DER element: `at` moves to its content; false unless it has the tag.
bool enter(const unsigned char*& at, long& length, long limit, int tag) {
  int found_tag = 0, found_class = 0;
  int flags = ASN1_get_object(&at, &length, &found_tag, &found_class, limit);
  return !(flags & 0x80) && found_tag == tag && found_class == V_ASN1_UNIVERSAL;
}

Result<SignedContent> signed_content(const PKCS7& p7) {
  const PKCS7* inner = p7.d.sign->contents;
  if (oid_text(inner->type) != kIndirectDataOid || !inner->d.other ||
      inner->d.other->type != V_ASN1_SEQUENCE) {
    return fail("not an Authenticode signature");
  }
  const ASN1_STRING* sequence = inner->d.other->value.sequence;
  SignedContent content;
  const unsigned char* at = sequence->data;
  if (!enter(at, content.length, sequence->length, V_ASN1_SEQUENCE)) return fail("bad content");
  content.octets = at;
  const unsigned char* end = at + content.length;
  long data_length = 0;  // SpcAttributeTypeAndOptionalValue
  if (!enter(at, data_length, end - at, V_ASN1_SEQUENCE)) return fail("bad content");
  const unsigned char* next = at + data_length;
  Object data_type(d2i_ASN1_OBJECT(nullptr, &at, data_length));
  if (!data_type || oid_text(data_type.get()) != kPeImageDataOid) return fail("not a PE signature");
  at = next;
  long info_length = 0;  // DigestInfo
  if (!enter(at, info_length, end - at, V_ASN1_SEQUENCE)) return fail("bad content");
  const unsigned char* info_end = at + info_length;
  content.digest_algorithm.reset(d2i_X509_ALGOR(nullptr, &at, info_end - at));
  content.digest.reset(d2i_ASN1_OCTET_STRING(nullptr, &at, info_end - at));
  if (!content.digest_algorithm || !content.digest) return fail("bad digest");
  return content;
}

// SHA-1 is not among them: its collisions can be made.
const EVP_MD* accepted_digest(const X509_ALGOR& algorithm) {
  switch (OBJ_obj2nid(algorithm.algorithm)) {
    case NID_sha256:
      return EVP_sha256();
    case NID_sha384:
      return EVP_sha384();
    case NID_sha512:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

// Feeds the file's bytes [begin, end) to the digest, a piece at a time.
Status digest_range(EVP_MD_CTX* context, const platform::OpenFile& file, std::uint64_t begin,
                    std::uint64_t end, Bytes& buffer) {
  for (std::uint64_t at = begin; at < end;) {
    std::span<unsigned char> piece(buffer.data(), std::min<std::uint64_t>(buffer.size(), end - at));
    if (auto read = platform::read_exactly(file, at, piece); !read) {
      return fail("cannot read the file: " + read.error());
    }
    if (EVP_DigestUpdate(context, piece.data(), piece.size()) != 1) {
      return fail(openssl_error("cannot take the file's digest"));
    }
    at += piece.size();
  }
  return {};
}

Status check_file_digest(const platform::OpenFile& file, const PeLayout& layout,
                         const SignedContent& content) {
  const EVP_MD* md = accepted_digest(*content.digest_algorithm);
  if (!md) return fail("unsupported digest algorithm");
  DigestContext context(EVP_MD_CTX_new());
  std::uint64_t ranges[][2] = {{0, layout.checksum_at},
                               {layout.checksum_at + 4, layout.directory_at},
                               {layout.directory_at + 8, layout.table_at},
                               {layout.table_at + layout.table_size, layout.file_size}};
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
    return fail(openssl_error("cannot take the file's digest"));
  }
  Bytes buffer(kDigestPiece);
  for (const auto& range : ranges) {
    if (auto fed = digest_range(context.get(), file, range[0], range[1], buffer); !fed) return fed;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) {
    return fail(openssl_error("cannot take the file's digest"));
  }
  if (static_cast<int>(size) != ASN1_STRING_length(content.digest.get()) ||
      std::memcmp(digest.data(), ASN1_STRING_get0_data(content.digest.get()), size) != 0) {
    return fail("the file does not match its signature");
  }
  return {};
}

// The one signer's signature over the content, by way of its signed attributes.
Result<X509*> check_signer(PKCS7& p7, const SignedContent& content) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(&p7);
  if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return fail("need exactly one signer");
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  X509* certificate = X509_find_by_issuer_and_serial(
      p7.d.sign->cert, signer->issuer_and_serial->issuer, signer->issuer_and_serial->serial);
  if (!certificate) return fail("the signer's certificate is missing");
  if (!PKCS7_get_signed_attributes(signer)) return fail("no signed attributes");
  if (!accepted_digest(*signer->digest_alg)) return fail("unsupported digest algorithm");
  BIO* data = BIO_new_mem_buf(content.octets, static_cast<int>(content.length));
  Bio chain(data ? PKCS7_dataInit(&p7, data) : nullptr);
  if (!chain) {
    BIO_free(data);
    return fail(openssl_error("cannot read the signed content"));
  }
  std::array<char, 4096> buffer{};
  while (BIO_read(chain.get(), buffer.data(), static_cast<int>(buffer.size())) > 0) {
  }
  if (PKCS7_signatureVerify(chain.get(), &p7, signer, certificate) != 1) {
    return fail(openssl_error("the signature does not verify"));
  }
  return certificate;
}

// Every certificate of the verified chain that limits its uses (an extended key usage) must
// allow code signing: a CA limited to web servers cannot vouch for an installer. OpenSSL 3.0
// has no code-signing purpose to set on the context, so the chain is looked at here.
bool chain_allows_code_signing(X509_STORE_CTX* context) {
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* certificate = sk_X509_value(chain, i);
    if ((X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) &&
        !(X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN))
      return false;
  }
  return true;
}

// The signer's certificate must name code signing among its purposes and digitalSignature
// among its key usages, and chain to a certificate of the trust store; a publisher's own
// certificate in the store is trusted too.
// The certificates of the PEM text; none when it holds none (or anything else that breaks).
Store trust_store_of(const std::string& pem) {
  Store store(X509_STORE_new());
  Bio text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Owned<STACK_OF(X509_INFO), free_infos> infos(
      text ? PEM_X509_INFO_read_bio(text.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!store || !infos) return nullptr;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    X509* certificate = sk_X509_INFO_value(infos.get(), i)->x509;
    if (certificate == nullptr) continue;
    if (X509_STORE_add_cert(store.get(), certificate) != 1) return nullptr;
    ++added;
  }
  return added > 0 ? std::move(store) : nullptr;
}

Status check_publisher(X509* certificate, STACK_OF(X509) * extra, const std::string& trust_store) {
  std::uint32_t flags = X509_get_extension_flags(certificate);
  if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN)) {
    return fail("the certificate is not for code signing");
  }
  if (!(flags & EXFLAG_KUSAGE) || !(X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE)) {
    return fail("the certificate's key is not for signatures");
  }
  Store store = trust_store_of(trust_store);
  if (!store) return fail(openssl_error("cannot load the trust store"));
  StoreContext context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), certificate, extra) != 1) {
    return fail(openssl_error("cannot check the certificate"));
  }
  X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_PARTIAL_CHAIN);
  if (X509_verify_cert(context.get()) != 1) {
    int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    return fail(std::string("untrusted publisher: ") + X509_verify_cert_error_string(error));
  }
  if (!chain_allows_code_signing(context.get()))
    return fail("untrusted publisher: an issuer is not for code signing");
  return {};
}

}  // namespace

Status verify_authenticode(const platform::OpenFile& file, const std::string& trust_store) {
  auto layout = pe_layout(file);
  if (!layout) return fail(layout.error());
  auto table = read_bytes(file, layout->table_at, layout->table_size);
  if (!table) return fail(table.error());
  auto p7 = signature_of(*table);
  if (!p7) return fail(p7.error());
  auto content = signed_content(**p7);
  if (!content) return fail(content.error());
  if (auto digest = check_file_digest(file, *layout, *content); !digest) return digest;
  auto certificate = check_signer(**p7, *content);
  if (!certificate) return fail(certificate.error());
  return check_publisher(*certificate, (*p7)->d.sign->cert, trust_store);
}

}  // namespace quorbelin
