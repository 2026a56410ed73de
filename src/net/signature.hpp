#pragma once
// Authenticode verification of a downloaded PE installer with OpenSSL: the file must carry a
// PKCS#7 signature whose signed digest matches the file and whose signer's certificate leads
// to a certificate of the trust store.

#include <filesystem>

#include "base/result.hpp"

namespace quorbelin {

/// Succeeds only when the PE file at `file` carries a valid Authenticode signature by a
/// publisher whose certificate, or one of its issuers, is in the PEM file `trust_store`; the
/// error says why not.
Status verify_authenticode(const std::filesystem::path& file,
                           const std::filesystem::path& trust_store);

}  // namespace quorbelin
