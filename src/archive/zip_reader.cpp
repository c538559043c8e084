#include "archive/zip_reader.h"

#include <zip.h>

#include "core/path_text.h"

namespace corvane::archive {

struct ZipReader::Impl {
  zip_t* zip = nullptr;
  ~Impl() {
    if (zip) zip_discard(zip);
  }
};

namespace {

class EntryReader final : public ZipEntryReader {
 public:
  EntryReader(zip_file_t* f, std::int64_t declared) : file_(f), left_(declared) {}
  ~EntryReader() override { zip_fclose(file_); }
  core::Result<std::size_t> read(char* into, std::size_t n) override {
    if (left_ <= 0) return finish();
    // Never more than the archive declared, whatever the data says.
    if (static_cast<std::int64_t>(n) > left_) n = static_cast<std::size_t>(left_);
    const zip_int64_t got = zip_fread(file_, into, n);
    if (got < 0) return failure();
    if (got == 0) return finish();
    left_ -= got;
    return static_cast<std::size_t>(got);
  }

 private:
  // libzip compares an entry's checksum only when a read reaches the end of its
  // data, so the end is always read, even after the declared size arrived.
  core::Result<std::size_t> finish() {
    if (ended_) return std::size_t{0};
    ended_ = true;
    char probe = 0;
    const zip_int64_t got = zip_fread(file_, &probe, 1);
    if (got < 0) return failure();
    if (got > 0) return core::fail("dados além do tamanho declarado");
    return std::size_t{0};
  }

  std::unexpected<core::Error> failure() {
    zip_error_t* e = zip_file_get_error(file_);
    if (zip_error_code_zip(e) == ZIP_ER_CRC)
      return core::fail("soma de verificação (CRC) não confere: entrada danificada");
    return core::fail(zip_error_strerror(e));
  }

  zip_file_t* file_;
  std::int64_t left_;
  bool ended_ = false;
};

}  // namespace

ZipReader::~ZipReader() = default;

// libzip names files in UTF-8 on every system (on Windows it opens them by
// their wide form).
core::Result<std::unique_ptr<ZipReader>> ZipReader::open(const std::filesystem::path& path) {
  int err = 0;
  zip_t* z = zip_open(core::pathToUtf8(path).c_str(), ZIP_RDONLY, &err);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return core::fail(text);
  }
  std::unique_ptr<ZipReader> r(new ZipReader());
  r->impl_ = std::make_unique<Impl>();
  r->impl_->zip = z;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      continue;
    ZipEntry e;
    e.index = static_cast<std::uint64_t>(i);
    e.name = st.name;
    e.isDirectory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    e.size = (st.valid & ZIP_STAT_SIZE) ? static_cast<std::int64_t>(st.size) : 0;
    if (e.size < 0) e.size = 0;
    r->entries_.push_back(std::move(e));
  }
  return r;
}

core::Result<std::unique_ptr<ZipEntryReader>> ZipReader::openEntry(const ZipEntry& entry) {
  zip_file_t* f = zip_fopen_index(impl_->zip, entry.index, 0);
  if (!f) return core::fail(zip_error_strerror(zip_get_error(impl_->zip)));
  return std::unique_ptr<ZipEntryReader>(new EntryReader(f, entry.size));
}

}  // namespace corvane::archive

namespace corvane::archive {

struct ZipWriter::Impl {
  zip_t* zip = nullptr;
  std::vector<std::unique_ptr<std::string>> buffers;  // kept until close
  ~Impl() {
    if (zip) zip_discard(zip);
  }
};

ZipWriter::~ZipWriter() = default;

core::Result<std::unique_ptr<ZipWriter>> ZipWriter::create(const std::filesystem::path& path) {
  int err = 0;
  const std::string name = core::pathToUtf8(path);
  zip_t* z = zip_open(name.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return core::fail("criar " + name);
  std::unique_ptr<ZipWriter> w(new ZipWriter());
  w->impl_ = std::make_unique<Impl>();
  w->impl_->zip = z;
  return w;
}

core::Status ZipWriter::addBytes(const std::string& name, std::string bytes, bool compress) {
  impl_->buffers.push_back(std::make_unique<std::string>(std::move(bytes)));
  const std::string& b = *impl_->buffers.back();
  zip_source_t* src = zip_source_buffer(impl_->zip, b.data(), b.size(), 0);
  const zip_int64_t index =
      src ? zip_file_add(impl_->zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
  if (index < 0) {
    if (src) zip_source_free(src);
    return core::fail(zip_error_strerror(zip_get_error(impl_->zip)));
  }
  if (!compress && zip_set_file_compression(impl_->zip, static_cast<zip_uint64_t>(index),
                                            ZIP_CM_STORE, 0) != 0) {
    return core::fail(zip_error_strerror(zip_get_error(impl_->zip)));
  }
  return {};
}

core::Status ZipWriter::addFile(const std::string& name, const std::filesystem::path& diskPath) {
  zip_source_t* src = zip_source_file(impl_->zip, core::pathToUtf8(diskPath).c_str(), 0, -1);
  if (!src ||
      zip_file_add(impl_->zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    if (src) zip_source_free(src);
    return core::fail(zip_error_strerror(zip_get_error(impl_->zip)));
  }
  return {};
}

core::Status ZipWriter::close() {
  if (zip_close(impl_->zip) != 0) return core::fail(zip_error_strerror(zip_get_error(impl_->zip)));
  impl_->zip = nullptr;
  impl_->buffers.clear();
  return {};
}

}  // namespace corvane::archive
