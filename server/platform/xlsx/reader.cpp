/*
 * Reads one named sheet of an XLSX file, which is a zip archive of XML parts, into rows of text.
 * ReadSheet opens the archive and checks its entry count, then ReadRows follows relationships from
 * the package to the workbook, and from there to the sheet and the shared strings. Every part is
 * inflated by one Archive, whose running total spans all of them, and goes through Parse before
 * its nodes are used. Helpers report a problem by throwing Refused, which ReadSheet turns into the
 * error text of its result.
 */
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>

#include "platform/xlsx/workbook.h"

namespace xlsx {

namespace {

// zip_discard closes the archive without writing anything back, which suits a file opened
// read-only.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Thrown inside this namespace and caught in ReadSheet; `why` becomes ReadResult::error.
struct Refused {
    std::string why;
};

// Owns the zip handle and enforces the byte limits. It keeps a reference to `limits`, so the
// caller's object must outlive it.
class Archive {
public:
    Archive(zip_t* z, const ReadLimits& limits) : zip_(z), limits_(limits) {}

    bool Has(const std::string& name) const { return zip_name_locate(zip_.get(), name.c_str(), 0) >= 0; }

    // The whole uncompressed entry, counted as it is inflated (the sizes the archive declares are not trusted).
    std::string Read(const std::string& name) {
        zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), 0);
        if (index < 0) throw Refused{"missing part " + name};
        std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0));
        if (!f) throw Refused{"cannot open part " + name + ": " + zip_strerror(zip_.get())};
        std::string out;
        char chunk[64 * 1024];
        for (;;) {
            zip_int64_t n = zip_fread(f.get(), chunk, sizeof chunk);
            if (n < 0) throw Refused{"cannot read part " + name + ": " + zip_file_strerror(f.get())};
            if (n == 0) break;
            const auto got = static_cast<std::uint64_t>(n);
            // The total is kept across calls, so reading the same part twice counts twice. Both
            // limits are checked before the append, so `out` never grows beyond max_entry_bytes.
            total_ += got;
            if (out.size() + got > limits_.max_entry_bytes)
                throw Refused{"part " + name + " is larger than " + std::to_string(limits_.max_entry_bytes) + " bytes"};
            if (total_ > limits_.max_total_bytes)
                throw Refused{"the parts read are larger than " + std::to_string(limits_.max_total_bytes) + " bytes"};
            out.append(chunk, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    std::unique_ptr<zip_t, ZipCloser> zip_;
    const ReadLimits& limits_;
    std::uint64_t total_ = 0;
};

// Drops the namespace prefix, so "x:row" and "row" compare equal whichever prefix the producing
// program chose. The view points into the document and is valid only as long as that is.
std::string_view LocalName(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Gives the first match or a null node. pugixml lets a null node be iterated as one without
// children, so callers can chain on the result unchecked.
pugi::xml_node Child(const pugi::xml_node& parent, std::string_view local) {
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && LocalName(c) == local) return c;
    return {};
}

// Ignores prefixes as LocalName does: "id" finds "r:id". A missing attribute and an empty one both
// give an empty view.
std::string_view Attr(const pugi::xml_node& n, std::string_view local) {
    for (auto a : n.attributes()) {
        std::string_view name = a.name();
        auto colon = name.find(':');
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local) return a.value();
    }
    return {};
}

// Parses a part; a document type declaration is refused before and after parsing, so no entity is ever declared.
void Parse(pugi::xml_document& doc, const std::string& text, const std::string& name) {
    // Looks at the raw text without context, so "<!DOCTYPE" inside a comment or CDATA section is
    // refused as well. Seven characters are enough for "DOCTYPE"; "ENTITY" has six, hence the
    // prefix test.
    for (std::size_t at = text.find("<!"); at != std::string::npos; at = text.find("<!", at + 2)) {
        std::string_view rest(text.data() + at + 2, std::min<std::size_t>(7, text.size() - at - 2));
        std::string upper;
        for (char ch : rest) upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        if (upper == "DOCTYPE" || upper.starts_with("ENTITY")) throw Refused{"part " + name + " declares a DOCTYPE"};
    }
    // parse_doctype is not part of parse_default; without it the parser would drop the declaration
    // and the check below would find nothing. That check also covers text in UTF-16, where the
    // byte search above finds no match.
    auto parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype);
    if (!parsed) throw Refused{"part " + name + " is not well-formed XML: " + parsed.description()};
    for (auto n : doc.children())
        if (n.type() == pugi::node_doctype) throw Refused{"part " + name + " declares a DOCTYPE"};
}

std::string Folder(const std::string& part) {
    auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target relative to the part's folder ("worksheets/sheet1.xml") or absolute ("/xl/...").
std::string Resolve(const std::string& folder, std::string_view target) {
    // From the folder "xl/", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml". An
    // absolute target loses its leading slash because zip entry names have none.
    std::string path = target.starts_with('/') ? std::string(target.substr(1)) : folder + std::string(target);
    if (path.find("..") != std::string::npos) throw Refused{"relationship target leaves the package"};
    return path;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty name gives "_rels/.rels", the
// relationships of the package itself.
std::string RelsOf(const std::string& part) {
    auto slash = part.rfind('/');
    if (slash == std::string::npos) return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// Relationship id -> (type, resolved target) of a part; empty when the part has no relationships.
std::unordered_map<std::string, std::pair<std::string, std::string>> Relationships(Archive& a,
                                                                                   const std::string& part) {
    std::unordered_map<std::string, std::pair<std::string, std::string>> out;
    const std::string rels = RelsOf(part);
    if (!a.Has(rels)) return out;
    pugi::xml_document doc;
    Parse(doc, a.Read(rels), rels);
    for (auto r : doc.document_element().children()) {
        if (r.type() != pugi::node_element || LocalName(r) != "Relationship") continue;
        // External targets are outside the archive, and passing a URL to Resolve would produce a
        // meaningless part name.
        if (Attr(r, "TargetMode") == "External") continue;
        out[std::string(Attr(r, "Id"))] = {std::string(Attr(r, "Type")), Resolve(Folder(part), Attr(r, "Target"))};
    }
    return out;
}

// The text of a shared or inline string item: its <t>, or the <t> of its runs; phonetic runs are left out.
void CollectText(const pugi::xml_node& n, std::string& out) {
    for (auto c : n.children()) {
        if (c.type() != pugi::node_element) continue;
        auto name = LocalName(c);
        if (name == "t")
            out += c.text().get();
        else if (name == "r")
            CollectText(c, out);
    }
}

// Zero-based column of a reference such as "AB12"; -1 when it has no letters.
long ColumnOf(std::string_view ref) {
    long col = 0;
    std::size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        // Base 26 with digits 1 to 26: for "AB12", A gives 1, B gives 1 * 26 + 2 = 28, and the
        // result is column 27. The check against 16384 (column XFD) inside the loop stops long
        // references before they can overflow, and limits how wide a reference can make a row.
        col = col * 26 + (ref[i] - 'A' + 1);
        if (col > 16384) return -1;
    }
    return i == 0 ? -1 : col - 1;
}

// Row elements in the raw text, counted before the sheet is parsed so a giant sheet is refused cheaply.
std::size_t CountRowTags(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("row"); at != std::string::npos; at = text.find("row", at + 3)) {
        // A tag name follows '<' or a prefix's ':', so "</row>" is not counted; the test of the
        // next character rules out longer names such as "<rowBreaks".
        if (at == 0 || (text[at - 1] != '<' && text[at - 1] != ':')) continue;
        if (at + 3 >= text.size()) break;
        char next = text[at + 3];
        if (next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\r' || next == '\n') ++count;
    }
    return count;
}

Sheet ReadRows(Archive& a, const std::string& sheet_name, const ReadLimits& limits) {
    // The usual location, used when the package relationships name no office document.
    std::string workbook = "xl/workbook.xml";
    for (const auto& [id, rel] : Relationships(a, "")) {
        (void)id;
        // Matching the end of the type accepts the different namespace URIs that relationship
        // types are written with.
        if (rel.first.ends_with("/officeDocument")) workbook = rel.second;
    }
    pugi::xml_document book;
    Parse(book, a.Read(workbook), workbook);
    auto book_rels = Relationships(a, workbook);

    std::string sheet_part;
    for (auto s : Child(book.document_element(), "sheets").children()) {
        if (s.type() != pugi::node_element || LocalName(s) != "sheet") continue;
        if (sheet_name != s.attribute("name").value()) continue;
        // The sheet element names its part indirectly: its "r:id" is a key into the workbook's
        // relationships.
        auto found = book_rels.find(std::string(Attr(s, "id")));
        if (found == book_rels.end()) throw Refused{"sheet " + sheet_name + " has no part"};
        sheet_part = found->second.second;
    }
    if (sheet_part.empty()) throw Refused{"sheet " + sheet_name + " does not exist"};

    // Loaded before the sheet because cells of type "s" hold only an index into this list.
    std::vector<std::string> shared;
    for (const auto& [id, rel] : book_rels) {
        (void)id;
        if (!rel.first.ends_with("/sharedStrings")) continue;
        pugi::xml_document sst;
        Parse(sst, a.Read(rel.second), rel.second);
        for (auto si : sst.document_element().children()) {
            if (si.type() != pugi::node_element || LocalName(si) != "si") continue;
            if (shared.size() >= limits.max_rows * 16) throw Refused{"too many shared strings"};
            std::string text;
            CollectText(si, text);
            // Empty items are stored too; skipping one would shift the index of every string after
            // it.
            shared.push_back(std::move(text));
        }
    }

    const std::string text = a.Read(sheet_part);
    if (CountRowTags(text) > limits.max_rows)
        throw Refused{"sheet " + sheet_name + " has more than " + std::to_string(limits.max_rows) + " rows"};
    pugi::xml_document doc;
    Parse(doc, text, sheet_part);
    Sheet out;
    for (auto row : Child(doc.document_element(), "sheetData").children()) {
        if (row.type() != pugi::node_element || LocalName(row) != "row") continue;
        // Repeats the limit on parsed rows, since the count on raw bytes finds nothing in a UTF-16
        // part.
        if (out.rows.size() >= limits.max_rows)
            throw Refused{"sheet " + sheet_name + " has more than " + std::to_string(limits.max_rows) + " rows"};
        std::vector<std::string> cells;
        long next = 0;
        for (auto c : row.children()) {
            if (c.type() != pugi::node_element || LocalName(c) != "c") continue;
            // A cell without a reference takes the column after the previous cell.
            long col = next;
            if (auto ref = Attr(c, "r"); !ref.empty()) col = ColumnOf(ref);
            // Columns must strictly ascend, so a repeated or backward reference is refused. The
            // resize below relies on this: it can only lengthen the row, never cut off cells
            // already stored.
            if (col < 0 || col < next) throw Refused{"bad cell reference in sheet " + sheet_name};
            next = col + 1;
            std::string_view type = Attr(c, "t");
            std::string value;
            if (type == "inlineStr") {
                if (auto is = Child(c, "is")) CollectText(is, value);
            } else {
                std::string v = Child(c, "v").text().get();
                if (type == "s") {
                    char* end = nullptr;
                    unsigned long i = std::strtoul(v.c_str(), &end, 10);
                    // The whole text must be a number within the list: with 3 strings "2" is
                    // accepted, while "3", "2x" and an empty value are refused.
                    if (v.empty() || *end != '\0' || i >= shared.size())
                        throw Refused{"bad shared string index in sheet " + sheet_name};
                    value = shared[i];
                } else if (type == "b") {
                    value = v == "1" ? "TRUE" : "FALSE";
                } else {
                    value = std::move(v);
                }
            }
            // `next` has already advanced, so an empty cell keeps its place: with A1 and C1 filled
            // the row is {A1, "", C1}. Trailing empty cells add nothing.
            if (value.empty()) continue;
            cells.resize(static_cast<std::size_t>(col) + 1);
            cells[static_cast<std::size_t>(col)] = std::move(value);
        }
        // Rows are appended as they come and their "r" number is not read, so an index in `rows`
        // need not match the row number in the sheet.
        out.rows.push_back(std::move(cells));
    }
    return out;
}

}  // namespace

ReadResult ReadSheet(const std::string& path, const std::string& sheet, const ReadLimits& limits) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (z == nullptr) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        // The message is copied into the result before zip_error_fini releases the error object.
        ReadResult r{std::nullopt, std::string("cannot open ") + path + ": " + zip_error_strerror(&ze)};
        zip_error_fini(&ze);
        return r;
    }
    // Takes ownership of `z` before the entry check, so the early return closes the archive too.
    Archive archive(z, limits);
    zip_int64_t entries = zip_get_num_entries(z, 0);
    if (entries < 0 || static_cast<std::uint64_t>(entries) > limits.max_entries)
        return {std::nullopt, "the archive has more than " + std::to_string(limits.max_entries) + " entries"};
    try {
        return {ReadRows(archive, sheet, limits), {}};
    } catch (const Refused& r) {
        return {std::nullopt, r.why};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, "out of memory reading the workbook"};
    }
}

}  // namespace xlsx
