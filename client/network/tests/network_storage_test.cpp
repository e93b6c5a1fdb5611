/*
 * Puts objects into the devserver's store through the client and reads them back, checking keys,
 * buckets, addresses and returned byte counts. Most cases compare the client's answer with the
 * server's own state, so that a put and a get which are wrong in the same way cannot hide each
 * other. Two buckets take part: varn-dev, the default one, which can be read without a signature,
 * and the log bucket, which cannot. The store secret lives in the client's settings, and a case
 * that spoils it has to set it again before further calls can succeed.
 */
#include "network_test_support.h"

#include "globals.h"
#include "storagerequest.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each case a folder of its own for upload files, next to the server and client of
// PlatformTest. The base is set up first and taken down last.
class StorageTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Process id and test name together keep cases that run at the same time in separate processes
    // out of each other's files.
    m_folder = std::filesystem::temp_directory_path() /
               ("storage-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(m_folder);
    PlatformTest::TearDown();
  }

  std::string Endpoint() const { return m_server.BaseUrl(""); }
  std::string Host() const { return EndpointHost(Endpoint()); }
  std::string WriteFile(const std::string &name, const std::string &bytes) const {
    const auto path = m_folder / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Takes bucket and key joined by a slash and asks the server's state directly, with no client
  // call or signature in between.
  std::optional<std::string> Stored(const std::string &bucketAndKey) {
    return m_server.State().GetObject(bucketAndKey);
  }
  // Copies the current settings and changes the secret alone. It stays changed for later calls
  // until UseSecret is called again.
  void UseSecret(const std::string &secret) {
    PlatformSettings settings = m_client.Settings();
    settings.storage.accessKeySecret = secret;
    m_client.UseSettings(settings);
  }

  std::filesystem::path m_folder;
};

// Bytes with zeros and every byte value, as a page image has.
std::string BinaryBytes() {
  std::string bytes;
  // 7 and 256 have no common factor, so the values pass through all 256 before they repeat: 3000
  // bytes are 11 full rounds and 184 more. The first byte is zero, so code that took the data for
  // a C string would see it as empty.
  for (int i = 0; i < 3000; ++i)
    bytes += static_cast<char>(i * 7 % 256);
  return bytes;
}

TEST_F(StorageTest, PageImageIsPutUnderItsKeyAndReadBackByItsUrl) {
  const std::string bytes = BinaryBytes();
  std::string url = "unchanged";
  // PutImage returns the number of bytes put and writes the object's address to url.
  ASSERT_EQ(m_client.PutImage(url, bytes.data(), static_cast<int>(bytes.size()), "prd", "exam-7",
                              "course-9"),
            static_cast<int>(bytes.size()));

  const std::string prefix = Endpoint() + "/varn-dev/";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const std::string key = url.substr(prefix.size());
  EXPECT_TRUE(std::regex_match(
      key, std::regex("varn-mark-v2/prd/exam-7/course-9/"
                      "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png")))
      << key;
  // The server's copy is checked before the client reads it back, so an error in the put is not
  // blamed on the get.
  EXPECT_EQ(Stored("varn-dev/" + key), bytes);
  const auto puts = m_server.RequestsTo("/varn-dev/" + key);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].Header("x-oss-meta-author"), "oss");

  std::string read;
  EXPECT_EQ(m_client.GetObjectByPath(&read, url.c_str()), static_cast<int>(bytes.size()));
  EXPECT_EQ(read, bytes);

  // Two puts never share a key.
  std::string second;
  // Environment, exam and course are the same as before, so the id in the file name alone keeps
  // the two addresses apart.
  ASSERT_GT(m_client.PutImage(second, "x", 1, "prd", "exam-7", "course-9"), 0);
  EXPECT_NE(second, url);
}

TEST_F(StorageTest, BadSignatureIsRefusedAndNothingIsStored) {
  UseSecret("WrongSecret0123456789abcdefghi");
  EXPECT_EQ(m_client.PutObjectFromBuffer("a/b.png", "abc", 3), -1);
  EXPECT_TRUE(m_server.State().Objects().empty());
  const auto refused = m_server.RequestsTo("/varn-dev/a/b.png");
  // One recorded request shows that the refusal came from the server and that the client did not
  // try again.
  ASSERT_EQ(refused.size(), 1u);

  // The object is placed directly in the store, so the failing read below is due to the signature
  // and not to a missing object.
  m_server.State().PutObject("tivf-xfd-yaoo/a/b.png", "abc");
  std::string read = "kept";
  EXPECT_EQ(m_client.GetObjectToBuffer("a/b.png", &read, kLogBucket), -1);
  // A failed read leaves the caller's buffer as it was.
  EXPECT_EQ(read, "kept");

  // The store's own reply names the fault.
  const net::HttpOutcome outcome = net::Perform(
      SignedStorageCall(m_client.Settings().storage, "GET", kLogBucket, "a/b.png", {}, {}));
  EXPECT_EQ(outcome.status, 403);
  EXPECT_NE(outcome.body.find("<Code>SignatureDoesNotMatch</Code>"), std::string::npos);
}

TEST_F(StorageTest, ReadsWithoutSignatureOnlyFromPublicBuckets) {
  // The same key holds different text in each bucket, so a body shows which bucket answered.
  m_server.State().PutObject("varn-dev/p/1.png", "public");
  m_server.State().PutObject("tivf-xfd-yaoo/p/1.png", "private");
  net::HttpCall call;
  call.url = Endpoint() + "/varn-dev/p/1.png";
  EXPECT_EQ(net::Perform(call).body, "public");
  call.url = Endpoint() + "/tivf-xfd-yaoo/p/1.png";
  const net::HttpOutcome refused = net::Perform(call);
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("<Code>AccessDenied</Code>"), std::string::npos);
  // Virtual-host form: the bucket is the host's first label.
  call.url = Endpoint() + "/p/1.png";
  // The address still leads to the devserver; this header alone names the bucket, and the path
  // holds just the key.
  call.headers = {"Host: varn-dev.oss.example.test"};
  EXPECT_EQ(net::Perform(call).body, "public");
  call.url = Endpoint() + "/varn-dev/p/missing.png";
  // Without this, the next address would be read in virtual-host form and its bucket name taken as
  // part of the key.
  call.headers.clear();
  const net::HttpOutcome missing = net::Perform(call);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("<Code>NoSuchKey</Code>"), std::string::npos);
}

TEST_F(StorageTest, LogArchiveIsKeyedByDateAndReadBackFromItsBucketHostUrl) {
  const std::string bytes = "PK\x03\x04 log archive";
  // The name has two dots, and the stored key ends in .zip: the part after the last dot is what is
  // kept.
  const std::string path = WriteFile("logs.2024.zip", bytes);
  std::string url;
  ASSERT_EQ(m_client.PutLogFile(path, kLogBucket, url, kLogFolder, ""),
            static_cast<int>(bytes.size()));

  const std::string prefix = Endpoint() + "/tivf-xfd-yaoo/";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const std::string key = url.substr(prefix.size());
  char today[16];
  const std::time_t now = std::time(nullptr);
  // The folder in the key is the local date as eight digits.
  std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
  EXPECT_TRUE(
      std::regex_match(key, std::regex("log/" + std::string(today) + "/[0-9a-f]{32}\\.zip")))
      << key;
  EXPECT_EQ(Stored("tivf-xfd-yaoo/" + key), bytes);
  // The same key in the default bucket must not be what is read back.
  m_server.State().PutObject("varn-dev/" + key, "default bucket");

  std::string read;
  // Here the bucket is the first label of the host, and GetObjectByUrl must read from that bucket
  // rather than from the default one.
  const std::string bucketHostUrl = "https://tivf-xfd-yaoo." + Host() + "/" + key;
  EXPECT_EQ(m_client.GetObjectByUrl(&read, bucketHostUrl.c_str()), static_cast<int>(bytes.size()));
  EXPECT_EQ(read, bytes);

  std::string named;
  ASSERT_GT(m_client.PutLogFile(path, kLogBucket, named, kLogFolder, "client-42"), 0);
  // A given name takes the place of the 32 random-looking hex digits; folder, date and extension
  // stay the same.
  EXPECT_EQ(named, prefix + "log/" + today + "/client-42.zip");
  EXPECT_EQ(
      m_client.PutLogFile((m_folder / "missing.zip").string(), kLogBucket, url, kLogFolder, ""),
      -1);
}

TEST_F(StorageTest, UrlsThatCannotBeTakenApartGive160) {
  std::string read;
  const std::string host = Host();
  // The flag picks the parser: path form for GetObjectByPath, host form for GetObjectByUrl. A host
  // that continues after the configured one must not match, the bucket name is compared with its
  // case, and an empty bucket label is refused.
  const struct {
    bool byPath;
    std::string url;
  } cases[] = {
      {true, "no-slash-at-all"},
      {true, Endpoint() + "/other-bucket/a.png"},
      {false, "no-slash-at-all"},
      {false, "relative/a.png"},
      {false, "https://varn-dev.other.example.test/a.png"},
      {false, "https://varn-dev." + host + "-not/a.png"},
      // Only a bucket of the configured store: no other host, path or sign-in part.
      {false, "https://evil.example/varn-dev." + host + "/a.png"},
      {false, "https://evil.example:1@varn-dev." + host + "/a.png"},
      {false, "https://Varn-Dev." + host + "/a.png"},
      {false, "https://." + host + "/a.png"},
  };
  for (const auto &c : cases) {
    const int result = c.byPath ? m_client.GetObjectByPath(&read, c.url.c_str())
                                : m_client.GetObjectByUrl(&read, c.url.c_str());
    EXPECT_EQ(result, kResultBadObjectUrl) << c.url;
  }
  // None of the ten addresses led to a request, so they are turned down before the network is
  // used.
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(StorageTest, KeyWithChineseTextIsStoredInUtf8AndReadByBothUrlForms) {
  const std::string key = "模板/第一次月考 数学/第1页.png";
  // PutObjectFromBuffer returns 0 on success, unlike PutImage, which returns the byte count.
  ASSERT_EQ(m_client.PutObjectFromBuffer(key.c_str(), "page", 4), 0);
  // The key has Chinese text and a space, which a request line cannot carry as they are; the
  // server must still end up with exactly this UTF-8 key.
  EXPECT_EQ(Stored("varn-dev/" + key), "page");

  std::string byPath, byUrl;
  const std::string pathUrl = Endpoint() + "/varn-dev/" + key;
  const std::string hostUrl = "https://varn-dev." + Host() + "/" + key;
  EXPECT_EQ(m_client.GetObjectByPath(&byPath, pathUrl.c_str()), 4);
  EXPECT_EQ(m_client.GetObjectByUrl(&byUrl, hostUrl.c_str()), 4);
  EXPECT_EQ(byPath, "page");
  EXPECT_EQ(byUrl, "page");
}

TEST_F(StorageTest, ImageFileUploadCountsOnlyBytesThatWereStored) {
  // The counter is global and other cases add to it, so the checks compare with its value at the
  // start and not with zero.
  const std::int32_t before = g_nUploadedBytes.load();
  std::string url;
  EXPECT_EQ(m_client.UploadImageFile((m_folder / "missing.png").string().c_str(), "e", "c", &url),
            -1);
  EXPECT_EQ(g_nUploadedBytes.load(), before);

  const std::string path = WriteFile("page.png", BinaryBytes());
  // Now the file can be read but the server refuses the put, so the counter must wait for the
  // store's answer.
  UseSecret("WrongSecret0123456789abcdefghi");
  EXPECT_EQ(m_client.UploadImageFile(path.c_str(), "e", "c", &url), -1);
  EXPECT_EQ(g_nUploadedBytes.load(), before);

  UseSecret(kTestStorageSecret);
  ASSERT_EQ(m_client.UploadImageFile(path.c_str(), "e", "c", &url),
            static_cast<int>(BinaryBytes().size()));
  EXPECT_EQ(g_nUploadedBytes.load(), before + static_cast<std::int32_t>(BinaryBytes().size()));
  std::string read;
  EXPECT_EQ(m_client.GetObjectByPath(&read, url.c_str()), static_cast<int>(BinaryBytes().size()));
  EXPECT_EQ(read, BinaryBytes());
  // No environment is passed to this call, and the key has "unknown" in the place where PutImage
  // put "prd".
  EXPECT_NE(url.find("/varn-mark-v2/unknown/e/c/"), std::string::npos) << url;
}

// A page file is a regular file of a page's size: a pipe is refused without blocking on its
// open, and a file beyond the bound (here a sparse one) is neither read nor put.
TEST_F(StorageTest, ImageFileUploadTakesOnlyARegularFileOfAPagesSize) {
  const std::int32_t before = g_nUploadedBytes.load();
  std::string url;
  const std::filesystem::path pipe = m_folder / "page-pipe.png";
  // Opening a pipe for reading blocks until a writer appears, and none does here, so a plain open
  // would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(m_client.UploadImageFile(pipe.c_str(), "e", "c", &url), -1);
  const std::filesystem::path huge = m_folder / "huge.png";
  std::ofstream(huge).put('x');
  // 257 << 20 is 257 MiB. Resizing gives the file that length without writing the bytes.
  std::filesystem::resize_file(huge, std::uintmax_t{257} << 20);
  EXPECT_EQ(m_client.UploadImageFile(huge.c_str(), "e", "c", &url), -1);
  // The folder itself serves as the third path that is not a regular file of fitting size.
  EXPECT_EQ(m_client.UploadImageFile(m_folder.c_str(), "e", "c", &url), -1);
  EXPECT_EQ(g_nUploadedBytes.load(), before);
  EXPECT_TRUE(m_server.State().Objects().empty());
}

} // namespace
