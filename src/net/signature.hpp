#pragma once
// Authenticode verification of a downloaded PE installer with OpenSSL: the file must carry a
// PKCS#7 signature whose signed digest matches the file and whose signer's code-signing
// certificate leads to a certificate of the trust store.

#include <string>

#include "base/result.hpp"
#include "platform/private_files.hpp"

namespace quorbelin {

/// Succeeds only when the open PE file carries a valid Authenticode signature by a publisher
/// whose certificate, or one of its issuers, is among the PEM certificates `trust_store`; the
/// error says why not. The file is read through its descriptor, so what passed is what it
/// holds.
Status verify_authenticode(const platform::OpenFile& file, const std::string& trust_store);

}  // namespace quorbelin
