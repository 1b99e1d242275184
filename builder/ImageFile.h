// What the run says of an image that is no regular file, and of one that
// changed while it was read. The checks before the build refuse such an
// image; one replaced since (by a FIFO, say) is refused the same way where
// its file is opened (platform::OpenRegularFile, which never waits on it).
#pragma once

#include <cstdio>
#include <string>

namespace platform {
struct FileState;
}

// "image file <path> is not a regular file.\n"; the run logs it after
// "Error: ".
std::wstring NotRegularImageText(const std::wstring& path);
// Logs "Error: " and that text.
void LogNotRegularImage(const std::wstring& path);
// Logs it when the code of a failed platform::OpenRegularFile says that the
// image is no regular file; whether it did. A folder is left to the
// caller's message for a failed open.
bool ReportNotRegularImage(const std::wstring& path, int code);

// Logs "<path> changed while it was read\n".
void LogChangedImage(const std::wstring& path);
// Whether the open image is still as its open found it (opened), looked at
// once its bytes are all read; logs that line when not. A run that goes on
// with it would pack bytes of two versions of the file, or a checksum of
// other bytes than it packs.
bool ImageUnchanged(FILE* stream, const platform::FileState& opened, const std::wstring& path);
