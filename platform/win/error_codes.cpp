/*
 * Turns an errno value into a Win32 error number through one switch; several values can share a
 * result, so the exact cause can't be read back.
 */
#include <win/error_codes.h>

#include <cerrno>

namespace win {

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
  case 0:
    return ERROR_SUCCESS;
  case ENOENT:
    return ERROR_FILE_NOT_FOUND;
  case ENOTDIR:
    return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
    return ERROR_ACCESS_DENIED;
  case EBADF:
    return ERROR_INVALID_HANDLE;
  case ENOMEM:
    return ERROR_NOT_ENOUGH_MEMORY;
  case EEXIST:
    return ERROR_ALREADY_EXISTS;
  case ENOSPC:
  case EDQUOT:
    return ERROR_DISK_FULL;
  case ENAMETOOLONG:
    return ERROR_FILENAME_EXCED_RANGE;
  case ENOTEMPTY:
    return ERROR_DIR_NOT_EMPTY;
  case EINVAL:
    return ERROR_INVALID_PARAMETER;
  case EBUSY:
  case ETXTBSY:
    return ERROR_SHARING_VIOLATION;
  // Values without a case of their own end here, such as ELOOP from opening a link with
  // O_NOFOLLOW.
  default:
    return ERROR_GEN_FAILURE;
  }
}

} // namespace win
