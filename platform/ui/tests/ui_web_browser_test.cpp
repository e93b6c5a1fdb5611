// The web browser control: skins create it, every navigation passes the handler on the UI
// thread, a cancelled one leaves the page as it was, an allowed one proceeds.
#include "ui_fixture.h"

#include <ui/web_browser.h>

#include <win/thread.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <optional>
#include <thread>

using namespace DuiLib;

#ifdef __SANITIZE_ADDRESS__
// The web engine deletes some of its own objects through a pointer of another size.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace {

// Chromium must start headless and, in CI, as root: set before the application exists.
const bool kChromiumPrepared = [] {
  // The last argument of 0 keeps a value that the environment already has.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
  // Qt requires this attribute to be set before the application object is constructed, which is
  // why it happens in a static initialiser and not in SetUp.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return true;
}();

// This is an upper limit: WaitFor returns as soon as its condition holds.
constexpr int kTimeoutMs = 60000;

// On load without a query, the page asks for an upload by navigating to a request URL.
const char *kLocalPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>本地</title>
<script>
window.addEventListener('load', function () {
  if (location.search === '')
    location.href = 'local.html?selected_ids=7%2C8&action=upload&sponsor=';
});
</script></head><body><a id="next" href="other.html">next</a></body></html>)";

// The tests use the title to tell that this page has really been loaded.
const char *kOtherPage = R"(<!DOCTYPE html><html><head><title>Other</title></head>
<body>other</body></html>)";

// Keeps what the browser asked and finished, in order. The tests wait on these lists instead of
// sleeping.
struct RecordingHandler : CWebBrowserEventHandler {
  std::vector<std::wstring> asked;
  std::vector<std::wstring> cancelled;
  std::vector<std::wstring> completed;
  std::vector<DWORD> threads;
  void BeforeNavigate2(CWebBrowserUI *, const std::wstring &url, bool &bCancel) override {
    asked.push_back(url);
    threads.push_back(GetCurrentThreadId());
    // Written on every call, so the answer never depends on the value passed in. "local.html" has
    // no "action=" and goes ahead; "local.html?selected_ids=7%2C8&action=upload&sponsor=" is
    // cancelled.
    bCancel = url.find(L"action=") != std::wstring::npos;
    if (bCancel)
      cancelled.push_back(url);
  }
  void DocumentComplete(CWebBrowserUI *, const std::wstring &url) override {
    completed.push_back(url);
  }
};

// Two overloads are needed because the handler receives wide strings while GetLocationURL is
// compared as a narrow one.
bool EndsWith(std::wstring_view text, std::wstring_view tail) { return text.ends_with(tail); }
bool EndsWith(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

// Compares the tail because the front of each URL is a temporary folder that differs from run to
// run.
bool AnyEndsWith(const std::vector<std::wstring> &urls, const std::wstring &tail) {
  return std::any_of(urls.begin(), urls.end(), [&](auto &url) { return EndsWith(url, tail); });
}

} // namespace

class WebBrowserTest : public UiTest {
protected:
  void SetUp() override {
    (void)kChromiumPrepared;
    UiTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("web"));
    Write("web/local.html", kLocalPage);
    Write("web/other.html", kOtherPage);
  }

  // A failed ASSERT leaves just this helper, but GoogleTest then skips the test body because SetUp
  // had a fatal failure.
  void Write(const char *name, const char *text) {
    // The file is closed when it goes out of scope, so the page is complete on disk before a
    // browser asks for it.
    QFile file(m_dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // The program's own form: "file:///" before a path that already starts with "/".
  std::string HomePage(const char *page = "local.html") const {
    return "file:///" + m_dir.path().toStdString() + "/web/" + page;
  }

  // Runs the event loop until the condition holds, and returns false once the time limit has
  // passed.
  bool WaitFor(const std::function<bool()> &done) {
    return QTest::qWaitFor(
        [&] {
          // Pumps before checking, so the condition sees results that were still queued.
          kit->PumpUntilIdle();
          return done();
        },
        kTimeoutMs);
  }

  // Removes the folder and both pages when the fixture is destroyed.
  QTemporaryDir m_dir;
};

TEST_F(WebBrowserTest, ScriptRequestIsSeenAndCancelledWhileALinkClickProceeds) {
  auto window = kit->Open(Skin(R"(<VerticalLayout><WebBrowser name="webBrowser_control"/>
    </VerticalLayout>)",
                               "640,480"));
  auto *browser = kit->Find<CWebBrowserUI>(*window, "webBrowser_control");
  ASSERT_NE(browser, nullptr);
  RecordingHandler handler;
  // Set before navigating, so that the very first load is already asked.
  browser->SetWebBrowserEventHandler(&handler);
  browser->SetHomePage(HomePage().c_str());
  browser->NavigateHomePage();

  // Nothing here starts the request: the page's load script sets location.href, and the handler
  // refuses it because of "action=".
  ASSERT_TRUE(WaitFor([&] { return !handler.cancelled.empty(); })) << "the request never came";
  EXPECT_TRUE(EndsWith(handler.asked.front(), L"/web/local.html")) << "the first load is asked too";
  EXPECT_TRUE(EndsWith(handler.cancelled.front(),
                       L"/web/local.html?selected_ids=7%2C8&action=upload&sponsor="))
      << "the query reaches the handler as the page wrote it";
  // A round trip through the page: an accepted navigation would be loading by then.
  QWebEnginePage *page = browser->GetWebView()->page();
  // Tells "no answer yet" from an empty string, which is the expected answer.
  std::optional<QString> search;
  // The result arrives later through the event loop. The callback writes to the local by
  // reference, so the wait below has to come before the end of the test.
  page->runJavaScript("location.search", [&](const QVariant &value) { search = value.toString(); });
  ASSERT_TRUE(WaitFor([&] { return search.has_value() && !page->isLoading(); }));
  EXPECT_EQ(*search, "") << "the document that asked is still shown";
  EXPECT_TRUE(EndsWith(browser->GetLocationURL(), "/web/local.html"));
  // One entry means that the cancelled request left nothing in the history.
  EXPECT_EQ(browser->GetWebView()->history()->count(), 1);

  // The click runs inside the page, so the link takes the same way through the handler as a user's
  // click.
  page->runJavaScript("document.getElementById('next').click();");
  ASSERT_TRUE(WaitFor([&] { return AnyEndsWith(handler.completed, L"/web/other.html"); }));
  EXPECT_TRUE(AnyEndsWith(handler.asked, L"/web/other.html"));
  EXPECT_TRUE(EndsWith(browser->GetLocationURL(), "/web/other.html"));
  EXPECT_FALSE(AnyEndsWith(handler.completed, L"sponsor="));
  for (DWORD thread : handler.threads)
    EXPECT_EQ(thread, GetCurrentThreadId()) << "navigation is asked on the UI thread";
}

TEST_F(WebBrowserTest, ReloadsAndCallsFromAWorkerPassTheHandlerOnTheUiThread) {
  auto window = kit->Open(Skin(R"(<VerticalLayout><WebBrowser name="web"/></VerticalLayout>)"));
  auto *browser = kit->Find<CWebBrowserUI>(*window, "web");
  ASSERT_NE(browser, nullptr);
  RecordingHandler handler;
  browser->SetWebBrowserEventHandler(&handler);
  browser->SetHomePage(HomePage("other.html").c_str());

  // The join below blocks the UI thread, so this call must not wait for that thread, or both would
  // hang. The load has to be queued and starts once WaitFor pumps.
  std::thread worker([browser] { browser->NavigateHomePage(); });
  worker.join();
  // Waits for the first load to end, so that a second completion can come from the reload.
  ASSERT_TRUE(WaitFor([&] { return handler.completed.size() == 1; }));

  browser->Refresh();
  ASSERT_TRUE(WaitFor([&] { return handler.completed.size() == 2; }));
  EXPECT_EQ(handler.asked.size(), 2u) << "the reload is asked like any navigation";
  for (DWORD thread : handler.threads)
    EXPECT_EQ(thread, GetCurrentThreadId());
}

TEST_F(WebBrowserTest, SkinHomePageWithAutoNavigationLoadsByItself) {
  std::string skin = Skin("<VerticalLayout><WebBrowser name=\"web\" homepage=\"" +
                          HomePage("other.html") + "\" autonavi=\"true\"/></VerticalLayout>");
  // No handler is set here: the page loads without one.
  auto window = kit->Open(skin);
  auto *browser = kit->Find<CWebBrowserUI>(*window, "web");
  ASSERT_NE(browser, nullptr);
  EXPECT_STREQ(browser->GetClass(), "WebBrowserUI");
  EXPECT_EQ(browser->GetHomePage(), HomePage("other.html"));
  ASSERT_TRUE(WaitFor([&] { return EndsWith(browser->GetLocationURL(), "/web/other.html"); }));
  // The title comes from the page's content, so it is waited for separately from the address.
  ASSERT_TRUE(WaitFor([&] { return browser->GetWebView()->title() == "Other"; }));
}

TEST_F(WebBrowserTest, WithoutAutoNavigationNothingLoads) {
  auto window = kit->Open(Skin("<VerticalLayout><WebBrowser name=\"web\" homepage=\"" +
                               HomePage("other.html") + "\"/></VerticalLayout>"));
  auto *browser = kit->Find<CWebBrowserUI>(*window, "web");
  ASSERT_NE(browser, nullptr);
  browser->Refresh(); // nothing loaded yet: nothing to reload
  // Gives a wrongly queued load the chance to start before the address is checked.
  kit->PumpUntilIdle();
  EXPECT_TRUE(browser->GetLocationURL().empty());
}

// Needs no fixture, since the result depends on the three arguments alone: the given flags,
// running as root, and drawing offscreen.
TEST(ChromiumFlags, NoSandboxOnlyAsRootAndSoftwareRenderingOnlyOffscreen) {
  EXPECT_EQ(ChromiumFlagsFor("", false, false), "");
  EXPECT_EQ(ChromiumFlagsFor("", true, false), "--no-sandbox");
  EXPECT_EQ(ChromiumFlagsFor("", false, true), "--disable-gpu");
  // Given flags stay in front and missing ones are appended.
  EXPECT_EQ(ChromiumFlagsFor("--lang=zh", true, true), "--lang=zh --no-sandbox --disable-gpu");
  EXPECT_EQ(ChromiumFlagsFor("--no-sandbox --disable-gpu-compositing", true, true),
            "--no-sandbox --disable-gpu-compositing --disable-gpu")
      << "a given flag is kept once; a longer flag of the same start is another flag";
}
