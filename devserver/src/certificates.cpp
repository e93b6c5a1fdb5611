/*
 * Builds a throwaway certificate chain with OpenSSL and writes it as PEM files. A self-signed
 * authority is made first, then three server certificates, each with its own key, are signed by it
 * and differ in validity period and host names. The authority's key stays in memory, so nothing
 * more can be signed by it after the call. Checked failures end in an exception, and the smart
 * pointers then release keys, certificates and open files.
 */
#include <devserver/certificates.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace devserver {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns OpenSSL's null or zero results into the std::runtime_error that the header promises.
void Check(bool ok, const char *what) {
  if (!ok)
    throw std::runtime_error(std::string("test certificates: ") + what);
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Check(key != nullptr, "cannot make a key");
  return key;
}

void AddExtension(X509 *certificate, X509 *issuer, int nid, const char *value) {
  // The context tells OpenSSL whose keys to use: "hash" is computed from the certificate's own
  // key, "keyid" is taken from the issuer. The subject's public key must therefore be set before
  // extensions are added.
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "cannot make an extension");
  // Adds a copy at the end (-1), so the extension made here still has to be freed.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// notBefore and notAfter in seconds from now.
Certificate NewCertificate(EVP_PKEY *key, const std::string &commonName, long serial,
                           long notBefore, long notAfter, X509 *issuer, EVP_PKEY *issuerKey,
                           const char *subjectAltName) {
  Certificate certificate(X509_new(), &X509_free);
  Check(certificate != nullptr, "cannot make a certificate");
  X509 *cert = certificate.get();
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
  X509_set_pubkey(cert, key);
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1,
                             0);
  // Without an issuer the certificate signs itself. Its subject must already be filled in, since
  // the issuer name is copied from it.
  X509 *signer = issuer != nullptr ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (issuer == nullptr) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificates' authority key identifier is read from this extension, so the
    // authority needs it.
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, signer, NID_subject_alt_name, subjectAltName);
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid");
  }
  // Must come last: the signature covers the names, dates, key and extensions set above. The
  // result is the signature's size, or 0 on failure.
  Check(X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0,
        "cannot sign a certificate");
  return certificate;
}

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

File OpenForWriting(const std::filesystem::path &path) {
  File file(std::fopen(path.c_str(), "wb"), &std::fclose);
  Check(file != nullptr, "cannot write a file");
  return file;
}

void WriteCertificates(const std::filesystem::path &path, std::vector<X509 *> chain) {
  File file = OpenForWriting(path);
  for (X509 *certificate : chain)
    Check(PEM_write_X509(file.get(), certificate) == 1, "cannot write a certificate");
}

void WriteKey(const std::filesystem::path &path, EVP_PKEY *key) {
  File file = OpenForWriting(path);
  // No cipher and no password callback: the key is written unencrypted, so a server can load it
  // without a prompt.
  Check(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "cannot write a key");
}

} // namespace

TestPki MakeTestPki(const std::filesystem::path &folder) {
  std::filesystem::create_directories(folder);
  constexpr long kDay = 24 * 3600;
  Key caKey = NewKey();
  Certificate ca =
      NewCertificate(caKey.get(), "devserver test CA", 1, -kDay, 30 * kDay, nullptr, nullptr, "");
  TestPki pki;
  pki.caFile = (folder / "ca.pem").string();
  WriteCertificates(pki.caFile, {ca.get()});

  struct Leaf {
    const char *name;
    long notBefore;
    long notAfter;
    const char *altNames;
    TlsFiles *files;
  };
  // Each row points at the member of pki that the loop fills. Starting a day back tolerates small
  // clock differences; the expired row ran from three days ago to one day ago.
  const Leaf leaves[] = {
      {"valid", -kDay, 30 * kDay, "DNS:localhost,IP:127.0.0.1,IP:::1", &pki.valid},
      {"expired", -3 * kDay, -kDay, "DNS:localhost,IP:127.0.0.1,IP:::1", &pki.expired},
      {"wronghost", -kDay, 30 * kDay, "DNS:platform.invalid", &pki.wrongHost},
  };
  // The authority has serial 1, so these get 2, 3 and 4; serials must be unique within one issuer.
  long serial = 2;
  for (const Leaf &leaf : leaves) {
    Key key = NewKey();
    Certificate certificate = NewCertificate(key.get(), leaf.name, serial++, leaf.notBefore,
                                             leaf.notAfter, ca.get(), caKey.get(), leaf.altNames);
    leaf.files->certFile = (folder / (std::string(leaf.name) + ".pem")).string();
    leaf.files->keyFile = (folder / (std::string(leaf.name) + ".key")).string();
    WriteCertificates(leaf.files->certFile, {certificate.get()});
    WriteKey(leaf.files->keyFile, key.get());
  }
  return pki;
}

} // namespace devserver
