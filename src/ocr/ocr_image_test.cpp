// Text recognition: real tesseract on a small image, a scripted stand-in for its failures.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "ocr/ocr.h"
#include "support/scoped_env.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/http_client_testing.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts "!" before an error's text, so a single string comparison tells success from failure as
// well as checking the words.
std::string text_of(const Result<std::string>& result) {
  return result.ok() ? *result : "!" + result.error().text();
}

// A private temporary folder for the call's image, and a stand-in recogniser in it.
class OcrImageTest : public ::testing::Test {
 protected:
  OcrImageTest() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/quirlo-ocr-test-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    // The folder's name is known only now, hence the optional. recognise_image_text reads TMPDIR
    // through temp_folder(), so its images land where leftovers() looks.
    tmpdir_.emplace("TMPDIR", folder_.c_str());
  }
  ~OcrImageTest() override { fs::remove_all(folder_); }

  // Everything in the folder except the stand-in scripts and test inputs.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::string name = entry.path().filename();
      // Must match the prefix recognise_image_text gives its temporary files; with another prefix
      // the leftover checks would pass without testing a thing.
      if (name.starts_with("quirlo-ocr-")) names.push_back(name);
    }
    return names;
  }

  // Writes a shell script that plays the recogniser. The counter gives each script its own name,
  // and the temporary stream is closed at the end of its statement, before the script can be run.
  OcrEngine fake(const std::string& body, std::chrono::milliseconds timeout = 10s) {
    fs::path script = folder_ / ("fake-" + std::to_string(++scripts_));
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return {script.string(), timeout};
  }

  fs::path folder_;
  std::optional<ScopedEnv> tmpdir_;
  int scripts_ = 0;
};

// Enough for the scripted recognisers, which never decode it: the payload just has to be valid,
// non-empty Base64.
const std::string kPngDataUrl = "data:image/png;base64," + encode_base64("\x89PNG fake");

TEST_F(OcrImageTest, TesseractReadsChineseAndEnglishFromEverySource) {
  std::string image = *read_file(QUIRLO_TESTDATA "/ocr/hello.png");
  LoopbackServer server;
  server.server().Get("/hello.png", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(image, "image/png");
  });
  server.start();
  // One image through all three routes. The blanks around the data URL show that the source is
  // trimmed before its kind is decided.
  for (const std::string& src :
       {"  data:image/png;base64," + encode_base64(image) + "\n",
        std::string(QUIRLO_TESTDATA "/ocr/hello.png"), server.url("/hello.png")}) {
    EXPECT_EQ(text_of(recognise_image_text(src)), "你好世界\nHello world") << src.substr(0, 40);
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(OcrImageTest, TheRecogniserGetsAPrivateFileNamedByItsType) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x89PNG", "png"},
      {"\xFF\xD8\xFF", "jpg"},
      {"GIF89a", "gif"},
      {"RIFF1234WEBPV", "webp"},
      {"RIFF1234WEBP", "png"},
      {"BM..", "bmp"},
      {"x", "png"},
  };
  // Echoes back its arguments, the octal mode of the image file and the thread limit, so the reply
  // itself shows how the program was called.
  OcrEngine engine = fake(R"(echo "$1 $(stat -c %a "$1") $2 $3 $4 $OMP_THREAD_LIMIT")");
  for (const auto& [bytes, extension] : cases) {
    std::string said = text_of(recognise_image_text("data:," + encode_base64(bytes), engine));
    std::string expected = " 600 stdout -l chi_sim+chi_tra+eng 1";
    // An assertion rather than an expectation: without this ending, the subtraction below could
    // wrap around or cut the path in the wrong place.
    ASSERT_TRUE(said.ends_with(expected)) << said;
    std::string path = said.substr(0, said.size() - expected.size());
    EXPECT_EQ(fs::path(path).parent_path(), folder_);
    EXPECT_TRUE(path.ends_with("." + extension)) << path;
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(OcrImageTest, WhatTheRecogniserDoesBecomesTheAnswer) {
  struct Case {
    std::string script;
    std::string expected;
  };
  // The cases cover cleaned output, text despite a failing exit code, the first non-blank error
  // line, a silent failure, blank output with a good exit code, and a script that outlasts the
  // one-second limit.
  const Case cases[] = {
      {"echo ' 你 好 世界 '; echo; echo 'Hello   world'; echo '价格 100 元'",
       "你好世界\nHello world\n价格 100 元"},
      {"echo text; echo bad >&2; exit 1", "text"},
      {"printf '\\n  \\n  Error: cannot read  \\nmore\\n' >&2; exit 1",
       "!文字识别失败：Error: cannot read"},
      {"echo '   '; exit 2", "!文字识别失败：未知错误"},
      {"echo '  '", "!图片里没有识别出文字"},
      {"sleep 5", "!文字识别超时"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(recognise_image_text(kPngDataUrl, fake(c.script, 1s))), c.expected)
        << c.script;
  }
  // Megabytes of text fill no pipe and end well before the time-out.
  Result<std::string> long_text =
      recognise_image_text(kPngDataUrl, fake("yes 'Hello world' | head -c 3000000; sleep 0"));
  ASSERT_TRUE(long_text.ok()) << long_text.error().text();
  // Each "Hello world" line is 12 bytes, so 3,000,000 bytes make 250,000 whole lines. Cleaning
  // keeps the newlines between lines and drops the last one, hence one byte less; the total stays
  // under the 8 MiB output cap.
  EXPECT_EQ(long_text->size(), 3000000u - 1);
  // Only the start of the message is compared, since the rest is the reason run_program gives.
  EXPECT_EQ(text_of(recognise_image_text(kPngDataUrl, {"/nonexistent/tesseract"}))
                .rfind("!无法启动文字识别：", 0),
            0u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(OcrImageTest, UnusableSourcesAreRefusedBeforeAnythingRuns) {
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test instead of failing it.
  fs::path fifo = folder_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path huge = folder_ / "huge.png";
  std::ofstream(huge).close();
  // One byte above kMaxImageBytes. Resizing sets the length without writing that much data.
  fs::resize_file(huge, 26'214'401);
  fs::path empty = folder_ / "empty.png";
  std::ofstream(empty).close();
  LoopbackServer server;
  server.start();
  const std::pair<std::string, std::string> cases[] = {
      {"data:image/png;base64", "!图片数据格式不对"},
      {"data:image/png;base64,aGVs\nbG8=", "!图片数据格式不对"},
      {"data:image/png;base64,aGVsbG8", "!图片数据格式不对"},
      {"DATA:image/png;base64,aGVsbG8=", "!找不到图片文件"},
      {"file://" + (folder_ / "x.png").string(), "!找不到图片文件"},
      {fifo.string(), "!找不到图片文件"},
      {folder_.string(), "!找不到图片文件"},
      {huge.string(), "!找不到图片文件"},
      {empty.string(), "!图片是空的"},
      {"data:,", "!图片是空的"},
      {server.url("/missing.png"),
       "!下载图片失败：" + server.url("/missing.png") + ": status code 404"},
  };
  OcrEngine must_not_run = fake("echo ran");
  for (const auto& [src, expected] : cases) {
    // If the script were started, its "ran" would come back in place of the expected error.
    EXPECT_EQ(text_of(recognise_image_text(src, must_not_run)), expected) << src;
  }
}

TEST(CleanRecognisedText, JoinsEastAsianTextAndKeepsWordSpaces) {
  // Full-width punctuation and half-width kana count as East Asian, so the spaces beside them go.
  // A tab is not a space to clean_line and stays, while the carriage return at the line's end is
  // trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {" 你 好 世界 \n\nHello   world\n", "你好世界\nHello world"},
      {"价格 100 元", "价格 100 元"},
      {"「你好」 ，世界", "「你好」，世界"},
      {"ｶﾀ  カナ end", "ｶﾀカナ end"},
      {"a\t b\r\n  \n", "a\t b"},
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(clean_recognised_text(output), expected) << output;
  }
}

}  // namespace
}  // namespace quirlo::testing
