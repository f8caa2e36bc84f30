// The embedded root bundle, read back through the TLS library: every Mozilla root is there and
// parses as a CA certificate.
#include "http/ca_bundle.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel::http {
namespace {

// Reads the embedded PEM text into X509 objects that free themselves, then checks their number,
// that OpenSSL takes each one for a CA, and that ISRG Root X1 is among them.
std::vector<std::unique_ptr<X509, decltype(&X509_free)>> certificates(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  std::vector<std::unique_ptr<X509, decltype(&X509_free)>> found;
  // The reader returns null at the end of the text but also at a block it cannot parse, so a
  // damaged certificate cuts the list short and shows up as a wrong count.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    found.emplace_back(cert, &X509_free);
  }
  return found;
}

std::string subject(X509* cert) {
  char text[512];
  X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof text);
  return text;
}

TEST(CaBundle, HoldsEveryMozillaRootAsACaCertificate) {
  const auto roots = certificates(mozilla_root_bundle());
  EXPECT_EQ(roots.size(), static_cast<std::size_t>(OSTREL_ROOT_CERT_COUNT));
  bool isrg_root_x1 = false;
  for (const auto& cert : roots) {
    // Other nonzero results also mean some kind of CA, but on weaker grounds than 1.
    EXPECT_EQ(X509_check_ca(cert.get()), 1) << subject(cert.get());
    isrg_root_x1 = isrg_root_x1 || subject(cert.get()).find("CN=ISRG Root X1") != std::string::npos;
  }
  EXPECT_TRUE(isrg_root_x1);
}

}  // namespace
}  // namespace ostrel::http
