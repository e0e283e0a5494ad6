#include "job/picture_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "download/download_manager.h"
#include "download/save_containment.h"
#include "net/fetch_outcome.h"
#include "text/file_io.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

bool StartsWithSlash(std::u16string_view text) {
  return !text.empty() && text.front() == u'/';
}

void AppendUtf16Le(std::string& bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
}

// Makes the album folder (one level): 0 when it was made or is there already, else the errno of
// the failure (ENOTDIR for something else in its place).
int MakeFolder(const std::u16string& folder) {
  const std::string path = ToUtf8(folder);
  if (mkdir(path.c_str(), 0755) == 0) {
    return 0;
  }
  const int error = errno;
  if (error != EEXIST) {
    return error;
  }
  // A link to a folder is the user's, and is used as the folder.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return errno;
  }
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Keeps job.usedNames equal to the set of the job's file names; a list that changed under it
// also loses the counters of job.lastNumbers, which then look from the name itself again.
void SyncUsedNames(RunningJob& job, const DownloadJob& list) {
  if (list.picUrls.empty() || job.usedNames.Size() != list.fileNames.size()) {
    job.usedNames = NameSet(list.fileNames);
    job.lastNumbers.clear();
    job.folderListed = false;
    job.folderNames.clear();
  }
}

// Lists the job's save folder into job.folderNames, once per list. A folder that is not there
// holds no name; one that cannot be read, or holds too many, is not listed.
void ListSaveFolder(RunningJob& job, const DownloadJob& list) {
  if (job.folderListed) {
    return;
  }
  job.folderListed = true;
  job.folderNames.clear();
  DIR* folder = opendir(ToUtf8(list.saveDir).c_str());
  if (folder == nullptr) {
    job.folderReadable = errno == ENOENT;
    return;
  }
  job.folderReadable = true;
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    if (job.folderNames.size() >= RunningJob::kMaxListedNames) {
      job.folderReadable = false;
      break;
    }
    job.folderNames.insert(entry->d_name);
    errno = 0;
  }
  if (errno != 0) {
    job.folderReadable = false;
  }
  closedir(folder);
  if (!job.folderReadable) {
    job.folderNames.clear();
  }
}

// Whether a file of this name is in the save folder (or at this path, for an absolute one).
bool NameOnDisk(RunningJob& job, const DownloadJob& list, const std::u16string& name) {
  if (!StartsWithSlash(name) && name.find(u'/') == std::u16string::npos) {
    ListSaveFolder(job, list);
    if (job.folderReadable) {
      return job.folderNames.contains(ToUtf8(name));
    }
  }
  struct stat info {};
  return lstat(ToUtf8(PictureSavePath(list.saveDir, name)).c_str(), &info) == 0;
}

}  // namespace

std::u16string AlbumFileName(std::u16string_view albumName, std::u16string_view extension) {
  return FitName(albumName, extension);
}

void AddPicture(RunningJob& job, std::u16string address, const std::u16string& nameText,
                const std::u16string& headerText) {
  DownloadJob& list = job.list;
  const AppSettings& settings = job.request.settings;
  const std::u16string number = DecimalText(list.picUrls.size() + 1);
  SyncUsedNames(job, list);

  const bool absolute = StartsWithSlash(nameText);
  std::u16string base;
  // A name from an address that ends in a picture's extension keeps it ("logo.png").
  std::u16string extension = u".jpg";
  if (absolute) {
    base = nameText;
  } else {
    std::u16string stem;
    if (settings.nameMode == 0) {
      stem = nameText;
    } else if (settings.nameMode == 2) {
      const size_t slash = address.rfind(u'/');
      if (slash == std::u16string::npos || slash == 0) {
        stem = number;
      } else {
        AddressName name = SplitAddressName(std::u16string_view(address).substr(slash + 1));
        stem = std::move(name.stem);
        extension = std::move(name.extension);
      }
    } else {
      stem = number;
    }
    base = FieldText(settings.namePrefix) + stem + FieldText(settings.nameSuffix);
    ReplaceAll(base, u"?1", job.albumName);
    ReplaceAll(base, u"?2", number);
    ReplaceAlternatives(base, FieldText(settings.nameFind), FieldText(settings.nameReplace));
    CleanFileName(base, true);
  }

  if (list.picUrls.empty()) {
    // The album name was cleaned when it was taken from the page: only the settings texts
    // around it have their entities decoded here, so nothing of the title is decoded twice.
    std::u16string prefix = FieldText(settings.albumPrefix);
    std::u16string suffix = FieldText(settings.albumSuffix);
    DecodeEntities(prefix);
    DecodeEntities(suffix);
    std::u16string folder =
        prefix + (settings.albumMode == 0 ? job.albumName : std::u16string()) + suffix;
    ReplaceAll(folder, u"?2", number);
    CleanDecodedFileName(folder, false);
    folder = FitName(folder, u"");
    if (!folder.empty()) {
      list.saveDir += folder;
      list.saveDir += u'/';
      // A folder that fails the test is not made, and every picture and file in it fails too.
      if (IsInsideSaveFolder(list, list.saveDir) && !job.request.listOnly) {
        const int error = MakeFolder(list.saveDir);
        if (error != 0) {
          list.folderError = error;
          ReportFileFailure(job, list.saveDir, u"无法创建文件夹：" + SystemErrorText(error));
        }
      }
    }
  }

  // A name taken within the job, or by a file already on disk (unless such pictures are
  // skipped), gets the next free " (N)" form; the worker takes a free name again when it creates
  // the file, since another program may take one in the meantime (the folder is looked at once,
  // when the job names its first picture). The forms below the last one this name was given are
  // all taken (the list only grows), so the search goes on from there: each form is tried once
  // per job, not once per picture.
  const bool skipExisting = job.request.config.skipExisting;
  auto taken = [&](const std::u16string& name) {
    if (job.usedNames.Contains(name)) {
      return true;
    }
    return !skipExisting && NameOnDisk(job, list, name);
  };
  // A wanted name that was never numbered has no counter: the name itself is then in usedNames
  // if a picture has it, and the search starts there.
  std::u16string wanted = base + extension;
  const auto last = job.lastNumbers.find(wanted);
  uint64_t counter = last == job.lastNumbers.end() ? 0 : last->second + 1;
  std::u16string name = NumberedName(base, counter, extension);
  while (taken(name)) {
    name = NumberedName(base, ++counter, extension);
  }
  if (last != job.lastNumbers.end()) {
    last->second = counter;
  } else if (counter > 0) {
    job.lastNumbers.emplace(std::move(wanted), counter);
  }

  job.usedNames.Insert(name);
  list.Append(std::move(address), std::move(name), headerText);

  job.observer.OnStatus(u"已获取到" + DecimalText(list.picUrls.size()) + u"张图片信息");

  if (list.picUrls.size() == 1) {
    job.sourceNamePath.clear();
    job.sourceNameLines.clear();
  }
  if ((settings.options & OPT_SOURCE_NAME_FILE) != 0) {
    if (job.sourceNamePath.empty()) {
      job.sourceNamePath = list.saveDir + AlbumFileName(job.albumName, u".txt");
      job.sourceNameLines = "\xFF\xFE";
    }
    AppendUtf16Le(job.sourceNameLines, nameText);
    AppendUtf16Le(job.sourceNameLines, u"\r\n");
  }
}

void WriteSourceNames(RunningJob& job) {
  const std::u16string path = std::move(job.sourceNamePath);
  std::string lines = std::move(job.sourceNameLines);
  job.sourceNamePath.clear();
  job.sourceNameLines.clear();
  if (path.empty()) {
    return;
  }
  const DownloadJob& list = job.list;
  if (!IsInsideSaveFolder(list, path)) {
    ReportFileFailure(job, path, kReasonOutsideSaveFolder);
    return;
  }
  std::string file;
  errno = 0;
  if (!ToFsPath(path, file)) {
    errno = EINVAL;
  } else if (WriteFileAtomically(file, lines, 0644)) {
    return;
  }
  ReportFileFailure(job, path, FileErrorReason(list.FileErrorCause(errno != 0 ? errno : EIO)));
}

std::u16string FileErrorReason(int error) {
  return u"无法写入文件：" + SystemErrorText(error);
}

std::u16string FileFailureText(std::u16string_view path, std::u16string_view reason) {
  return u"无法写入：" + std::u16string(path) + u"（" + std::u16string(reason) + u"）";
}

void ReportFileFailure(RunningJob& job, const std::u16string& path, std::u16string reason) {
  for (const FileFailure& failure : job.failedFiles) {
    if (failure.path == path) {
      return;
    }
  }
  job.observer.OnStatus(FileFailureText(path, reason));
  job.failedFiles.push_back(FileFailure{path, std::move(reason)});
}

}  // namespace tarnwick
