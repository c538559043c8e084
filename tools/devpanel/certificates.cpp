#include "certificates.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>

#include "crypto/crypto.h"

namespace corvane::devpanel {
namespace {

std::unique_ptr<EVP_PKEY, KeyDeleter> newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("devpanel: key generation failed");
  return std::unique_ptr<EVP_PKEY, KeyDeleter>(key);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  // The issuer is set in context so that the leaf's keyid:always can copy its subject key
  // identifier. The nodb form uses no configuration database.
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  if (!ext) throw std::runtime_error("devpanel: bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::unique_ptr<X509, X509Deleter> newCert(EVP_PKEY* key, const char* commonName) {
  X509* cert = X509_new();
  // Version 2 selects an X.509 version 3 certificate, which the extensions need.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 128-bit serial a positive integer once encoded.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Starting an hour back lets a client whose clock runs slightly behind still accept the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Corvane devpanel"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return std::unique_ptr<X509, X509Deleter>(cert);
}

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The pointer refers to the BIO's own buffer, so the bytes are copied before the BIO is freed.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string spki(X509* cert) {
  unsigned char* der = nullptr;
  // With a null output pointer, i2d allocates the DER buffer itself; it is freed below after
  // hashing.
  const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  std::string hex = crypto::toHex(crypto::sha256({der, static_cast<std::size_t>(n)}));
  OPENSSL_free(der);
  return hex;
}

}  // namespace

MadeCertificates makeCertificates() {
  auto caKey = newKey();
  auto ca = newCert(caKey.get(), "Corvane devpanel CA");
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The CA's subject key identifier must exist before the leaf's authority key identifier is
  // added, because that extension copies it.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0)
    throw std::runtime_error("devpanel: CA signing failed");

  auto leafKey = newKey();
  auto leaf = newCert(leafKey.get(), "127.0.0.1");
  X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get()));
  addExtension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(leaf.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  addExtension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  // The leaf is signed last, with the CA's key, since the signature covers the issuer name and
  // every extension added above.
  if (X509_sign(leaf.get(), caKey.get(), EVP_sha256()) == 0)
    throw std::runtime_error("devpanel: leaf signing failed");

  MadeCertificates m;
  // The texts are made before the unique pointers are moved out, because moving leaves them empty.
  m.text = {pem(ca.get()), pem(leaf.get()), spki(ca.get()), spki(leaf.get())};
  m.ca = std::move(ca);
  m.leaf = std::move(leaf);
  m.leafKey = std::move(leafKey);
  return m;
}

}  // namespace corvane::devpanel
