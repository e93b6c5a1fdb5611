/*
 * Keeps one template for the whole process behind a mutex and hands out snapshots of it. The
 * setter compares and copies images against a snapshot taken earlier, then stores them only if the
 * remembered images are still those of the snapshot. A stored image vector is not altered again,
 * so snapshots can share it and outlive its replacement.
 */
#include "recogtemplate.h"

#include <cstring>
#include <mutex>

#include "globalblocks.h"

namespace {

struct RememberedTemplate {
  std::mutex mutex;
  RecogTemplate current;
};

RememberedTemplate &Remembered() {
  static RememberedTemplate remembered;
  return remembered;
}

// Two null handles are equal, a single null is not. Sizes are compared first, so memcmp stays
// inside both blocks.
bool SameBytes(HGLOBAL a, HGLOBAL b) {
  if (a == nullptr || b == nullptr)
    return a == b;
  const win::GlobalLockGuard left(a);
  const win::GlobalLockGuard right(b);
  return left.size() == right.size() &&
         (left.size() == 0 || (left.data() != nullptr && right.data() != nullptr &&
                               std::memcmp(left.data(), right.data(), left.size()) == 0));
}

// Whether the remembered copies already hold exactly these images.
bool SameImages(const RecogTemplate &current, int count, const HGLOBAL images[]) {
  // The setter stores the count together with that many copies, so equal counts keep the index
  // below inside the vector.
  if (current.count != count || current.images == nullptr)
    return false;
  for (int i = 0; i < count; ++i)
    if (!SameBytes((*current.images)[i].get(), images[i]))
      return false;
  return true;
}

} // namespace

HGLOBAL RecogTemplate::Image(int index) const {
  if (images == nullptr || index < 0 || index >= static_cast<int>(images->size()))
    return nullptr;
  return (*images)[index].get();
}

void SetRecogTemplate(const std::string &config, int count, const HGLOBAL images[]) {
  const bool storeImages = (count == 2 || count == 4) && images != nullptr;
  RememberedTemplate &remembered = Remembered();
  // Images are compared and copied outside the lock, so readers are never held up by them;
  // text and images then change together, unless another thread changed the images
  // meanwhile, which starts the comparison again.
  for (;;) {
    const RecogTemplate seen = GetRecogTemplate();
    std::shared_ptr<const std::vector<win::UniqueHGlobal>> copies;
    if (storeImages && !SameImages(seen, count, images)) {
      auto made = std::make_shared<std::vector<win::UniqueHGlobal>>();
      for (int i = 0; i < count; ++i)
        made->emplace_back(CopyHGlobal(images[i]));
      copies = std::move(made);
    }
    std::lock_guard lock(remembered.mutex);
    // The snapshot keeps its vector alive, so no newer vector can have the same address and equal
    // pointers mean unchanged images.
    if (remembered.current.images != seen.images || remembered.current.count != seen.count)
      continue;
    if (remembered.current.config != config)
      remembered.current.config = config;
    // Null when the images already match or are not to be stored; then only the text may change.
    if (copies != nullptr) {
      remembered.current.count = count;
      remembered.current.images = std::move(copies);
    }
    return;
  }
}

RecogTemplate GetRecogTemplate() {
  RememberedTemplate &remembered = Remembered();
  std::lock_guard lock(remembered.mutex);
  return remembered.current;
}
