// sheetgen: writes a corpus of synthetic answer sheets with ground truth.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "sheetgen/bubble_shape.h"
#include "sheetgen/corpus.h"
#include "sheetgen/layout.h"
#include "sheetgen/profile.h"

namespace {

// The defaults line repeats values held elsewhere: a4-200 is set at the start of Run, and the
// others are what CorpusOptions starts with. A changed default has to be changed here too.
constexpr const char *kUsage =
    "usage: sheetgen --out FOLDER [--profile clean|typical|hard|faults] [--seed N]\n"
    "                [--count N] [--layout NAME|FILE.json] [--threads N] [--overwrite]\n"
    "                [--set VALUE=NUMBER]... [--bubbles box|round|oval] [--bubble-write-ins]\n"
    "       sheetgen --list\n"
    "       sheetgen --print-layout NAME [--bubbles box|round|oval] [--bubble-write-ins]\n"
    "Writes the template, its page images, the scanned sheets, their truth and a manifest\n"
    "into FOLDER. The same seed, profile, count and layout give the same files.\n"
    "--set changes one of the profile's values (see --list), e.g. --set paperToneMin=0.1.\n"
    "--bubbles prints the layout's bubbles in that shape; --bubble-write-ins makes the write-in\n"
    "boxes above a number grid as large as a cell.\n"
    "Defaults: --profile typical --seed 1 --count 10 --layout a4-200.\n";

// Marks errors in the command line itself. main answers them with the usage text and exit code 2,
// other exceptions with the message alone and 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts the text only if from_chars consumes all of it: "12x" stops at the x and is refused, as
// are an empty text, a leading plus or space, and a number too large for T. A minus sign is
// accepted only for a signed T, so a seed of -1 is refused here.
template <typename T> T ParseNumber(std::string_view text, const char *option) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError(std::string(option) + " needs a whole number, not \"" + std::string(text) +
                     "\"");
  return value;
}

// A built-in name wins over a file of the same name; a path such as ./a4-200 still reaches the
// file, because built-in names are compared exactly.
sheetgen::LayoutSpec LoadLayout(const std::string &nameOrFile) {
  if (auto builtin = sheetgen::BuiltinLayout(nameOrFile))
    return *builtin;
  std::ifstream in(nameOrFile, std::ios::binary);
  if (!in)
    throw UsageError("\"" + nameOrFile + "\" is neither a built-in layout nor a readable file");
  std::ostringstream text;
  text << in.rdbuf();
  return sheetgen::ParseLayout(text.str());
}

int Run(int argc, char **argv) {
  sheetgen::CorpusOptions options;
  // Dereferenced without a test, so this name has to stay among those BuiltinLayout knows.
  options.layout = *sheetgen::BuiltinLayout("a4-200");
  std::optional<sheetgen::BubbleShape> shape;
  bool bubbleWriteIns = false;
  std::optional<sheetgen::LayoutSpec> printLayout;
  // The bubble print changes whichever layout is chosen, wherever the options stand.
  const auto reprinted = [&](sheetgen::LayoutSpec layout) {
    if (shape)
      layout = sheetgen::WithBubbleShape(std::move(layout), *shape);
    if (bubbleWriteIns)
      layout = sheetgen::WithBubbleWriteIns(std::move(layout));
    return layout;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument whatever it looks like, even one that starts with dashes, and moves
    // i past it so that the loop does not read it as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        throw UsageError(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--list") {
      std::cout << "profiles:";
      for (const std::string &name : sheetgen::ProfileNames())
        std::cout << ' ' << name;
      std::cout << "\nprofile values:";
      for (const std::string &name : sheetgen::ProfileValueNames())
        std::cout << ' ' << name;
      std::cout << "\nlayouts:";
      for (const std::string &name : sheetgen::BuiltinLayoutNames())
        std::cout << ' ' << name;
      std::cout << '\n';
      return 0;
    } else if (arg == "--print-layout") {
      const std::string name = value();
      const auto layout = sheetgen::BuiltinLayout(name);
      if (!layout)
        throw UsageError("no built-in layout \"" + name + "\" (see --list)");
      // Only remembered here, because a bubble option may still follow; the printing waits until
      // the loop has ended.
      printLayout = *layout;
    } else if (arg == "--bubbles") {
      const std::string name = value();
      shape = sheetgen::ParseBubbleShape(name);
      if (!shape)
        throw UsageError("--bubbles needs box, round or oval, not \"" + name + "\"");
    } else if (arg == "--bubble-write-ins") {
      bubbleWriteIns = true;
    } else if (arg == "--out") {
      options.folder = value();
    } else if (arg == "--profile") {
      options.profile = value();
      // GenerateCorpus would refuse the name too, but testing it here makes it a usage error.
      if (!sheetgen::FindProfile(options.profile))
        throw UsageError("no profile \"" + options.profile + "\" (see --list)");
    } else if (arg == "--seed") {
      options.seed = ParseNumber<std::uint64_t>(value(), "--seed");
    } else if (arg == "--count") {
      options.count = ParseNumber<int>(value(), "--count");
    } else if (arg == "--threads") {
      options.threads = ParseNumber<int>(value(), "--threads");
    } else if (arg == "--layout") {
      options.layout = LoadLayout(value());
    } else if (arg == "--set") {
      const std::string setting = value();
      const std::size_t equals = setting.find('=');
      if (equals == std::string::npos)
        throw UsageError("--set needs VALUE=NUMBER, not \"" + setting + "\"");
      const std::string name = setting.substr(0, equals);
      double number = 0.0;
      try {
        std::size_t used = 0;
        number = std::stod(setting.substr(equals + 1), &used);
        // stod stops quietly at the first character it cannot use, so the count is compared with
        // what follows the equals sign. In paperToneMin=0.1 that is 16 - 12 - 1 = 3 characters,
        // all used; 0.1x has 4 and fails.
        if (used != setting.size() - equals - 1)
          throw std::invalid_argument("trailing text");
      } catch (const std::exception &) {
        throw UsageError("--set " + name + " needs a number");
      }
      // A throwaway profile tests the name and value now, so that a bad one is a usage error. The
      // setting itself is applied in GenerateCorpus, since --profile may come later on the command
      // line.
      sheetgen::Profile probe;
      try {
        sheetgen::SetProfileValue(probe, name, number);
      } catch (const std::invalid_argument &error) {
        throw UsageError(error.what());
      }
      options.settings.emplace_back(name, number);
    } else if (arg == "--overwrite") {
      options.overwrite = true;
    } else {
      throw UsageError("unknown option \"" + std::string(arg) + "\"");
    }
  }
  // Wins over --out: the description goes to standard output and no corpus is made.
  if (printLayout) {
    std::cout << sheetgen::LayoutToJson(reprinted(*printLayout));
    return 0;
  }
  if (options.folder.empty())
    throw UsageError("--out FOLDER is required");
  // Has to come before GenerateCorpus, which places this layout and also writes it to layout.json.
  options.layout = reprinted(std::move(options.layout));
  const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);
  std::cout << "sheetgen: " << corpus.sheets.size() << " sheets (" << options.profile << ", "
            << options.layout.name << ", seed " << options.seed << ") in "
            << options.folder.string() << '\n';
  return 0;
}

} // namespace

// UsageError is itself a std::exception, so its handler must stand first or the general one would
// take it.
int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const UsageError &error) {
    std::cerr << "sheetgen: " << error.what() << '\n' << kUsage;
    return 2;
  } catch (const std::exception &error) {
    std::cerr << "sheetgen: " << error.what() << '\n';
    return 1;
  }
}
