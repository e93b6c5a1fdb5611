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

TEST(MaskSecrets, AnUnclosedQuoteMasksToTheEnd) {
  EXPECT_EQ(MaskSecrets(R"("token":"abc)"), R"("token":"***)");
}
