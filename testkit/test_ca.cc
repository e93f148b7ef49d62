/*
 * Makes a throwaway CA and a server certificate with three openssl runs: a self-signed CA with its
 * key, then a server key and signing request for "localhost", then that request signed by the CA
 * using the extensions file written first. The three member paths are set before any step runs.
 * Each step must exit with 0 before the next one starts.
 */
#include "testkit/test_ca.h"

#include <fstream>

#include "testkit/fixture_dir.h"

namespace vlm::testkit {

bool TestCa::Create(const std::string& folder) {
  caFile = folder + "/ca.pem";
  certFile = folder + "/server.pem";
  keyFile = folder + "/server.key";
  const std::string caKey = folder + "/ca.key";
  const std::string csr = folder + "/server.csr";
  const std::string ext = folder + "/server.ext";
  {
    std::ofstream out(ext);
    out << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
           "basicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n";
    if (!out) return false;
  }
  // EC keys: made in milliseconds, and cheap handshakes for the many test connections.
  const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                          "-nodes"};
  // -x509 makes req emit a self-signed certificate instead of a request. The shared -nodes leaves
  // the keys unencrypted, so nginx loads them without a passphrase.
  std::vector<std::string> makeCa = {"req", "-x509"};
  makeCa.insert(makeCa.end(), ecKey.begin(), ecKey.end());
  makeCa.insert(makeCa.end(), {"-keyout", caKey, "-out", caFile, "-days", "3", "-subj",
                               "/CN=vlm fixture CA", "-addext",
                               "basicConstraints=critical,CA:TRUE", "-addext",
                               "keyUsage=critical,keyCertSign,cRLSign"});
  if (RunQuiet("openssl", makeCa) != 0) return false;
  std::vector<std::string> makeCsr = {"req"};
  makeCsr.insert(makeCsr.end(), ecKey.begin(), ecKey.end());
  makeCsr.insert(makeCsr.end(), {"-keyout", keyFile, "-out", csr, "-subj", "/CN=localhost"});
  if (RunQuiet("openssl", makeCsr) != 0) return false;
  // -CAcreateserial creates the serial file the CA needs if none exists.
  return RunQuiet("openssl", {"x509", "-req", "-in", csr, "-CA", caFile, "-CAkey", caKey,
                              "-CAcreateserial", "-out", certFile, "-days", "3", "-extfile",
                              ext}) == 0;
}

}  // namespace vlm::testkit
