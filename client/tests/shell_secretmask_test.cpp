#include <gtest/gtest.h>

#include "secretmask.h"

TEST(MaskSecrets, ValuesOfSecretKeysAreReplaced) {
  const struct {
    const char *text;
    const char *masked;
  } cases[] = {
      {"https://h/robot/send?access_token=0a1b2c", "https://h/robot/send?access_token=***"},
      {"zirirez://open?token=abc&refreshToken=def&examID=7",
       "zirirez://open?token=***&refreshToken=***&examID=7"},
      {R"({"account":"t01","password":"p\"w","token" : "x"})",
       R"({"account":"t01","password":"***","token" : "***"})"},
      {"Authorization: Bearer eyJhbGci.x", "Authorization: Bearer ***"},
      {"Authorization: Basic dDAxOnB3\r\nHost: h", "Authorization: Basic ***\r\nHost: h"},
      // An address's password goes, its user stays; an "@" later in the path is no password.
      {"GET https://t01:p%40ss@h.example:8443/a?b=1", "GET https://t01:***@h.example:8443/a?b=1"},
      {R"({"url":"ftp://u:pw@h/x"})", R"({"url":"ftp://u:***@h/x"})"},
      {"http://h.example/a@b:c and mailto:x@y", "http://h.example/a@b:c and mailto:x@y"},
      {"ssh://git@h.example/r", "ssh://git@h.example/r"},
      {"oldPassword=a newPassword=b", "oldPassword=*** newPassword=***"},
      {"PASSWORD: s3cret;", "PASSWORD: ***;"},
      {"{'password': 'a b;c', 'pwd':'x'}", "{'password': '***', 'pwd':'***'}"},
      {"AccessKeySecret=k1&passwd=p2", "AccessKeySecret=***&passwd=***"},
      {R"({"AccessKeySecret":"k1"})", R"({"AccessKeySecret":"***"})"},
      {"LoginPass=Mobile#2024 LoginName=t01", "LoginPass=*** LoginName=t01"},
      {"?api_key=k9&client_secret=c8&x=1", "?api_key=***&client_secret=***&x=1"},
      {R"({"apiKey":"k9","clientSecret":"c8"})", R"({"apiKey":"***","clientSecret":"***"})"},
      // Object storage's signature goes, its key id stays.
      {"Authorization: OSS DemoKeyId:YmFzZTY0c2ln=\r\nDate: x",
       "Authorization: OSS DemoKeyId:***\r\nDate: x"},
      // A cookie header's whole value, to the end of its line.
      {"Cookie: SESSION=ab12; theme=dark\r\nHost: h", "Cookie: ***\r\nHost: h"},
      {"set-cookie: id=9; Path=/", "set-cookie: ***"},
      // Nothing to mask: no value, a word that only contains a key, plain prose.
      {"token=&x=1", "token=&x=1"},
      {"mytoken=abc tokens=2", "mytoken=abc tokens=2"},
      {"the token expired", "the token expired"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
}

// Schemes in any case and spacing, keys inside a JSON text carried as a string, a launch link
// percent-encoded as a whole, a token given as an address's user.
TEST(MaskSecrets, SecretsInLessCommonFormsAreReplaced) {
  const struct {
    const char *text;
    const char *masked;
  } cases[] = {
      {"authorization: basic dDAxOnB3\r\nHost: h", "authorization: basic ***\r\nHost: h"},
      {"Authorization: BASIC dDAxOnB3", "Authorization: BASIC ***"},
      {"Authorization: Bearer\teyJhbGci.x", "Authorization: Bearer\t***"},
      {R"({"Authorization":"bearer eyJhbGci.x"})", R"({"Authorization":"bearer ***"})"},
      // The next header after an empty value is not taken for it.
      {"Authorization: Bearer\r\nHost: h", "Authorization: Bearer\r\nHost: h"},
      {R"({"body":"{\"token\":\"abc\",\"examID\":7}"})",
       R"({"body":"{\"token\":\"***\",\"examID\":7}"})"},
      {R"("{\"password\" : \"a\\\"b\\\\\"}")", R"("{\"password\" : \"***\"}")"},
      {R"({\"SecurityToken\":\"CAIS9\"})", R"({\"SecurityToken\":\"***\"})"},
      {"zirirez:token%3Dabc%26refreshToken%3Ddef%26examID%3D7",
       "zirirez:token%3D***%26refreshToken%3D***%26examID%3D7"},
      {"zirirez%3A%2F%2Fopen%3Faccess_token%3dabc%2cx",
       "zirirez%3A%2F%2Fopen%3Faccess_token%3d***%2cx"},
      {"git clone https://ghp_x1Y2@h.example/r.git", "git clone https://***@h.example/r.git"},
      {"wss://TOKEN@h.example:9/a", "wss://***@h.example:9/a"},
      {R"({"SecurityToken":"CAIS9+/x=","AccessKeyId":"STS.k"})",
       R"({"SecurityToken":"***","AccessKeyId":"STS.k"})"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
}

TEST(MaskSecrets, AnUnclosedQuoteMasksToTheEnd) {
  EXPECT_EQ(MaskSecrets(R"("token":"abc)"), R"("token":"***)");
}
