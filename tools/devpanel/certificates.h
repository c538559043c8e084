#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "devpanel.h"

namespace corvane::devpanel {

struct X509Deleter {
  void operator()(X509* p) const { X509_free(p); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

// A fresh CA and a leaf signed by it, valid from an hour ago for a week.
struct MadeCertificates {
  std::unique_ptr<X509, X509Deleter> ca;
  std::unique_ptr<X509, X509Deleter> leaf;
  std::unique_ptr<EVP_PKEY, KeyDeleter> leafKey;
  Certificates text;
};

MadeCertificates makeCertificates();

}  // namespace corvane::devpanel
