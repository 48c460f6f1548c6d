#include "base/safe_file.h"

#include <QFile>
#include <QSaveFile>

namespace fennark {

struct SafeFileWriter::Impl {
  QSaveFile file;
  bool failed = false;
};

SafeFileWriter::SafeFileWriter() : impl_(std::make_unique<Impl>()) {}
SafeFileWriter::~SafeFileWriter() = default;

bool SafeFileWriter::Open(const std::string& path) {
  impl_->file.setFileName(QFile::decodeName(path.c_str()));
  impl_->failed = !impl_->file.open(QIODevice::WriteOnly);
  return !impl_->failed;
}

bool SafeFileWriter::Write(const void* data, std::size_t size) {
  if (impl_->failed) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const qint64 n = impl_->file.write(p, static_cast<qint64>(size));
    if (n <= 0) {
      impl_->failed = true;
      impl_->file.cancelWriting();
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SafeFileWriter::Commit() {
  if (impl_->failed) return false;
  impl_->failed = !impl_->file.commit();
  return !impl_->failed;
}

std::string SafeFileWriter::ErrorText() const {
  return impl_->file.fileName().toStdString() + ": " + impl_->file.errorString().toStdString();
}

bool WriteFileSafely(const std::string& path, const void* data, std::size_t size, std::string* error) {
  SafeFileWriter out;
  if (out.Open(path) && out.Write(data, size) && out.Commit()) return true;
  if (error) *error = out.ErrorText();
  return false;
}

}  // namespace fennark
