/*
 * Builds a library object for each side of a layout on the first request and returns the same
 * EditorPages afterwards. The lock covers the whole build, so no layout is set up twice, and map
 * references stay valid as others are added.
 */
#include "editor_fixture.h"

#include <map>
#include <mutex>

EditorPages &EditorPagesOf(const std::string &layout) {
  static std::mutex mutex;
  static std::map<std::string, EditorPages> made;
  std::lock_guard lock(mutex);
  auto found = made.find(layout);
  if (found != made.end())
    return found->second;
  EditorPages editor;
  editor.pages = &PagesOf(layout);
  for (int side = 0; side < 2; ++side) {
    editor.fennix[side] = std::make_unique<interfaceP>();
    fennix::SetUpAsEditor(*editor.fennix[side], editor.pages->bgra[side], editor.kept[side]);
  }
  return made.emplace(layout, std::move(editor)).first->second;
}

fennix::PageRect AsPageRect(const sheetgen::TemplateRect &rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}
