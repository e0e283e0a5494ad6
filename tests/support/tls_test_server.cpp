/*
 * Runs an httplib HTTPS server on a background thread with a key and certificate generated in
 * memory. The constructor makes the certificate, registers one handler for GET and POST, binds the
 * port and only then starts the thread, so Url() has its port before any client connects. The
 * destructor goes the other way: stop, join, destroy the server, then free the OpenSSL objects.
 */
#include "tests/support/tls_test_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tarnwick::test {
namespace {

// A self-signed certificate for key, named 127.0.0.1, valid from now for a day. Null on failure.
X509* SelfSignedCertificate(EVP_PKEY* key) {
  X509* cert = X509_new();
  if (cert == nullptr) {
    return nullptr;
  }
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // The start lies one minute in the past, so a certificate used at once is already within its
  // validity period.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 60 * 60);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject, as a self-signed certificate requires. Signing comes last because the
  // signature covers every field set above.
  X509_set_issuer_name(cert, name);
  if (X509_sign(cert, key, EVP_sha256()) == 0) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

}  // namespace

struct TlsTestServer::Impl {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
};

TlsTestServer::TlsTestServer(std::string body, std::string contentType)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.key = EVP_EC_gen("P-256");
  impl.cert = impl.key == nullptr ? nullptr : SelfSignedCertificate(impl.key);
  if (impl.cert == nullptr) {
    // The key may be null here, which EVP_PKEY_free accepts. A throwing constructor never reaches
    // the destructor, so each failure path frees the raw pointers itself.
    EVP_PKEY_free(impl.key);
    throw std::runtime_error("tls test server: cannot make a certificate");
  }
  impl.server = std::make_unique<httplib::SSLServer>(impl.cert, impl.key);
  const auto answer = [body = std::move(body), contentType = std::move(contentType)](
                          const httplib::Request&, httplib::Response& res) {
    res.set_content(body, contentType.c_str());
  };
  impl.server->Get(".*", answer);
  impl.server->Post(".*", answer);
  impl.port = impl.server->bind_to_any_port("127.0.0.1");
  if (!impl.server->is_valid() || impl.port <= 0) {
    X509_free(impl.cert);
    EVP_PKEY_free(impl.key);
    throw std::runtime_error("tls test server: cannot bind to 127.0.0.1");
  }
  httplib::SSLServer& server = *impl.server;
  impl.thread = std::thread([&server] { server.listen_after_bind(); });
  // Gives the thread up to five seconds to start listening. When the time runs out the constructor
  // still returns normally.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server.is_running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TlsTestServer::~TlsTestServer() {
  impl_->server->stop();
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
  impl_->server.reset();
  X509_free(impl_->cert);
  EVP_PKEY_free(impl_->key);
}

std::string TlsTestServer::Url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

}  // namespace tarnwick::test
