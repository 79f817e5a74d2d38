#include "TovinComputer/Files/DocumentText.h"

#include <gumbo.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "TovinComputer/Files/HtmlTree.h"
#include "TovinLazy/xml2.h"
#include "TovinLazy/zip.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::documents {
namespace {

constexpr std::size_t kDocumentMaxInflated = 64u * 1024 * 1024;
constexpr std::string_view kWordNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kOpenDocumentTextNamespace =
    "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

[[noreturn]] void documentUnreadable(const std::filesystem::path& file, const std::string& why) {
    throw FileError("couldn’t read " + file.filename().string() + ": " + why, file,
                    std::make_error_code(std::errc::illegal_byte_sequence));
}

// One member of a zip archive held in memory, inflated up to the limit.
std::string documentMember(std::string_view archive, const char* member,
                           const std::filesystem::path& file) {
    // The zip library loads at the first document opened.
    if (const char* failure = tovin_lazy_zip_load()) {
        documentUnreadable(file, failure);
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        documentUnreadable(file, "not a document archive");
    }
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (opened == nullptr) {
        zip_source_free(source);
        documentUnreadable(file, "not a document archive");
    }
    std::unique_ptr<zip_t, int (*)(zip_t*)> zipped(opened, zip_close);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip_fopen(opened, member, 0),
                                                            zip_fclose);
    if (!entry) {
        documentUnreadable(file, std::string("no ") + member + " in the document");
    }
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) {
            documentUnreadable(file, "damaged document archive");
        }
        if (got == 0) {
            break;
        }
        // Counted as inflated, whatever the archive's own header claims the size is.
        if (bytes.size() + static_cast<std::size_t>(got) > kDocumentMaxInflated) {
            documentUnreadable(file, "the document is larger than 64 MB unpacked");
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

std::string_view documentView(const xmlChar* text) {
    return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

enum class DocumentFormat { word, openDocument };

std::string documentXmlText(const std::string& xml, DocumentFormat format,
                            const std::filesystem::path& file) {
    // The XML library loads at the first document read.
    if (const char* failure = tovin_lazy_xml2_load()) {
        documentUnreadable(file, failure);
    }
    // No network, no DTD loading, no entity substitution: the reader hands entity references
    // over as nodes of their own, which are not text.
    std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader(
        xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeTextReader);
    if (!reader) {
        documentUnreadable(file, "damaged document");
    }
    const std::string_view wanted =
        format == DocumentFormat::word ? kWordNamespace : kOpenDocumentTextNamespace;
    std::string out;
    int inText = 0;  // inside w:t, or inside text:p / text:h
    int result = 0;
    while ((result = xmlTextReaderRead(reader.get())) == 1) {
        const int type = xmlTextReaderNodeType(reader.get());
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
            type == XML_READER_TYPE_CDATA) {
            if (inText > 0) {
                out += documentView(xmlTextReaderConstValue(reader.get()));
            }
            continue;
        }
        if (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT) {
            continue;
        }
        if (documentView(xmlTextReaderConstNamespaceUri(reader.get())) != wanted) {
            continue;
        }
        const std::string_view name = documentView(xmlTextReaderConstLocalName(reader.get()));
        const bool start = type == XML_READER_TYPE_ELEMENT;
        const bool empty = start && xmlTextReaderIsEmptyElement(reader.get()) == 1;
        if (format == DocumentFormat::word) {
            if (name == "t") {
                inText += start && !empty ? 1 : (start ? 0 : -1);
            } else if (name == "tab" && start) {
                out += '\t';
            } else if ((name == "br" || name == "cr") && start) {
                out += '\n';
            } else if (name == "p" && (!start || empty)) {
                out += '\n';
            }
        } else {
            if (name == "p" || name == "h") {
                if (start && !empty) {
                    ++inText;
                } else {
                    if (!start) {
                        --inText;
                    }
                    out += '\n';
                }
            } else if (name == "s" && start && inText > 0) {
                int count = 1;
                // Read in place (the library's allocator is data its loading at first use cannot
                // stand for), then back on the element.
                if (xmlTextReaderMoveToAttributeNs(
                        reader.get(), reinterpret_cast<const xmlChar*>("c"),
                        reinterpret_cast<const xmlChar*>(kOpenDocumentTextNamespace.data())) == 1) {
                    if (const xmlChar* c = xmlTextReaderConstValue(reader.get())) {
                        count = std::max(
                            1, std::min(1000, std::atoi(reinterpret_cast<const char*>(c))));
                    }
                    xmlTextReaderMoveToElement(reader.get());
                }
                out.append(static_cast<std::size_t>(count), ' ');
            } else if (name == "tab" && start && inText > 0) {
                out += '\t';
            } else if (name == "line-break" && start && inText > 0) {
                out += '\n';
            }
        }
    }
    if (result < 0) {
        documentUnreadable(file, "damaged document");
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return text::repairUtf8(out);
}

bool documentIsBlock(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_CAPTION:
            return true;
        default:
            return false;
    }
}

class DocumentLines : public HtmlTree::Visitor {
  public:
    void text(std::string_view piece) override {
        for (const char c : piece) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                pendingSpace_ = !line_.empty();
            } else {
                if (pendingSpace_) {
                    line_ += ' ';
                    pendingSpace_ = false;
                }
                line_ += c;
            }
        }
    }
    void endLine() {
        if (!line_.empty()) {
            if (!out_.empty()) {
                out_ += '\n';
            }
            out_ += line_;
            line_.clear();
        }
        pendingSpace_ = false;
    }
    std::string take() {
        endLine();
        return std::move(out_);
    }

    bool enter(const GumboNode* element) override {
        const GumboTag tag = element->v.element.tag;
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_HEAD ||
            tag == GUMBO_TAG_TEMPLATE) {
            return false;
        }
        if (documentIsBlock(tag)) {
            endLine();
        }
        return true;
    }
    void leave(const GumboNode* element) override {
        if (documentIsBlock(element->v.element.tag)) {
            endLine();
        }
    }

  private:
    std::string out_;
    std::string line_;
    bool pendingSpace_ = false;
};

}  // namespace

std::string wordText(std::string_view archive, const std::filesystem::path& file) {
    return documentXmlText(documentMember(archive, "word/document.xml", file), DocumentFormat::word,
                           file);
}

std::string openDocumentText(std::string_view archive, const std::filesystem::path& file) {
    return documentXmlText(documentMember(archive, "content.xml", file),
                           DocumentFormat::openDocument, file);
}

std::string htmlText(std::string_view html) {
    const HtmlTree tree(html);
    DocumentLines lines;
    HtmlTree::walk(tree.root(), lines);
    return text::repairUtf8(lines.take());
}

}  // namespace tovin::documents
