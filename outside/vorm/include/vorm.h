// The template client's image-analysis library, a shared library with a C interface. It keeps
// the template images it is given (one per position, from 0) between calls; every text it
// returns stays its own and lasts until the next call into the library.
#pragma once

#define VORM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Prepares the library; 0 when ready.
VORM_API int initImageProcessor(void);

// Drops every template image.
VORM_API void clearTemplateImage(void);

// Keeps a copy of the image in the file bytes (PNG, or any format the image codecs read) at
// the position, replacing what was there. 0 when kept, negative when the bytes are not an
// image, the position is negative or the pointer is null.
VORM_API int setTemplateImage(int index, const unsigned char *data, int size);

// The template image at the position with its specks removed, as the base64 text of a PNG
// file (no data-URL prefix); null when there is no image at the position or it cannot be
// denoised.
VORM_API const char *getDenoiseBase64(int index);

#ifdef __cplusplus
}
#endif
