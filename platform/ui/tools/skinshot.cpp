// skinshot SKIN.xml OUT.png [WIDTH HEIGHT]: renders a skin offscreen into a picture, so a
// skin can be reviewed without a display. Images are found beside the skin.
#include <ui/testing/ui_test_kit.h>

#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: skinshot SKIN.xml OUT.png [WIDTH HEIGHT]\n");
    return 2;
  }
  uitest::EnsureApplication();
  QFileInfo skin(QString::fromLocal8Bit(argv[1]));
  if (!skin.exists()) {
    std::fprintf(stderr, "skinshot: %s not found\n", argv[1]);
    return 1;
  }
  DuiLib::CPaintManagerUI::SetResourcePath(skin.absolutePath().toStdString().c_str());
  int width = argc == 5 ? std::atoi(argv[3]) : 0;
  int height = argc == 5 ? std::atoi(argv[4]) : 0;
  uitest::UiTestKit kit;
  auto window = kit.Open(skin.absoluteFilePath().toStdString(), width, height);
  if (!window) {
    std::fprintf(stderr, "skinshot: the skin could not be built\n");
    return 1;
  }
  QImage picture = kit.Grab(*window);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "skinshot: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
