#pragma once
// FileUploadAndDownloadService: the media library's file records (table exa_file_upload_and_downloads of the
// primary database) and the stored objects they point at. The storage back end is chosen at every upload and every
// delete from the running configuration, so a change of system.oss-type applies to the next call.
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/common/request/common.h"
#include "model/example/exa_file_upload_and_download.h"
#include "runtime/facilities.h"
#include "service/page.h"
#include "utils/result.h"

namespace upload {
struct FilePart;
}

namespace service::example {

class FileUploadAndDownloadService {
public:
    explicit FileUploadAndDownloadService(const runtime::Facilities& env) : env_(env) {}

    // Stores `file` with the configured back end. When `no_save` is exactly "0" a record of it is inserted and
    // returned as built (its ID left zero); otherwise nothing is recorded and an empty record is returned.
    utils::Result<model::example::ExaFileUploadAndDownload> UploadFile(const upload::FilePart& file,
                                                                       std::string_view no_save);
    // Inserts `file` as it is.
    utils::Result<void> Upload(model::example::ExaFileUploadAndDownload file);
    // Records whose name contains the page's keyword (matched with LIKE, so "%" and "_" keep their meaning),
    // newest change first, paged.
    utils::Result<Page<model::example::ExaFileUploadAndDownload>> GetFileRecordInfoList(const common::request::PageInfo& page);
    // Renames the record of file.ID to file.Name.
    utils::Result<void> EditFileName(const model::example::ExaFileUploadAndDownload& file);
    // Deletes the stored object of the record of file.ID, then the record itself for good. A failed object
    // delete keeps the record.
    utils::Result<void> DeleteFile(const model::example::ExaFileUploadAndDownload& file);

    // The text after the last "." of `name`; the whole name when it has none.
    static std::string TagOf(std::string_view name);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::example
