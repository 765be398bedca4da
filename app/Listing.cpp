#include "app/Listing.h"

#include "app/Paths.h"

#include <algorithm>
#include <numeric>

namespace app {

namespace {

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// NameLess for two ASCII names: the order of their shown texts without regard to case,
// without making them, since sorting a large folder compares names many times over.
bool AsciiNameLess(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Wildcard matching with one backtracking point for the last '*', over any string
// whose characters were folded the same way as the mask's.
template <class Name, class Mask> bool MatchesOne(const Name &name, const Mask &mask)
{
    using Index = decltype(mask.size());
    Index n = 0, m = 0, starName = 0;
    bool star = false;
    Index starMask = 0;
    while (n < name.size()) {
        // A '*' in the mask is a wildcard even where the name holds a '*' of its own.
        if (m < mask.size() && mask[m] == '*') {
            star = true;
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (star) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// A mask split and folded once for a whole folder. Names and masks of plain ASCII,
// by far the most common, are matched byte by byte; others through their shown text.
class MaskMatcher {
public:
    explicit MaskMatcher(const QString &mask)
    {
        for (const QString &one : mask.split(';', Qt::SkipEmptyParts)) {
            const QString trimmed = one.trimmed();
            if (trimmed == QLatin1String("*.*")) {
                everything_ = true;
                continue;
            }
            Part part{trimmed.toCaseFolded(), {}, true};
            for (QChar c : trimmed) {
                if (c.unicode() > 0x7F)
                    part.ascii = false;
            }
            if (part.ascii) {
                part.bytes = part.folded.toLatin1().toStdString();
                std::transform(part.bytes.begin(), part.bytes.end(), part.bytes.begin(),
                               LowerAscii);
                // "*" and a plain ending, as in "*.pcx": a test of the name's end does.
                part.suffixOnly = part.bytes.size() > 1 && part.bytes[0] == '*' &&
                                  part.bytes.find_first_of("*?", 1) == std::string::npos;
            }
            parts_.push_back(std::move(part));
        }
    }

    bool operator()(std::string_view name) const
    {
        if (everything_)
            return true;
        const bool asciiName = IsAscii(name);
        QString folded;
        for (const Part &part : parts_) {
            if (asciiName && part.ascii) {
                if (part.suffixOnly ? EndsWithFolded(name, part.bytes, 1)
                                    : MatchesOne(LowerView{name}, part.bytes))
                    return true;
                continue;
            }
            if (folded.isNull())
                folded = DisplayName(std::string(name)).toCaseFolded();
            if (MatchesOne(folded, part.folded))
                return true;
        }
        return false;
    }

private:
    struct Part {
        QString folded;
        std::string bytes; // folded to lower-case ASCII, when the part is ASCII
        bool ascii;
        bool suffixOnly = false; // '*' and a plain ending, as in "*.pcx"
    };

    // A view of an ASCII name in lower case, for matching without a copy.
    struct LowerView {
        std::string_view text;
        std::size_t size() const { return text.size(); }
        char operator[](std::size_t i) const { return LowerAscii(text[i]); }
    };

    // True when name ends with mask's characters from index from on.
    static bool EndsWithFolded(std::string_view name, const std::string &mask, std::size_t from)
    {
        const std::size_t tail = mask.size() - from;
        if (name.size() < tail)
            return false;
        const std::size_t start = name.size() - tail;
        for (std::size_t i = 0; i < tail; ++i)
            if (LowerAscii(name[start + i]) != mask[from + i])
                return false;
        return true;
    }
    std::vector<Part> parts_;
    bool everything_ = false;
};

} // namespace

bool MatchesMask(const std::string &name, const QString &mask)
{
    return MaskMatcher(mask)(name);
}

bool NameLess(std::string_view a, std::string_view b)
{
    if (IsAscii(a) && IsAscii(b))
        return AsciiNameLess(a, b);
    const auto shown = [](std::string_view name) {
        return QString::fromUtf8(name.data(), qsizetype(name.size()));
    };
    const int order = shown(a).compare(shown(b), Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
}

template <class Wanted>
std::vector<const FolderRead::Entry *> FolderRead::Select(Wanted wanted) const
{
    std::vector<const Entry *> chosen;
    for (const Entry &entry : entries_)
        if (wanted(entry))
            chosen.push_back(&entry);
    if (!std::all_of(chosen.begin(), chosen.end(),
                     [&](const Entry *e) { return IsAscii(Name(*e)); })) {
        std::sort(chosen.begin(), chosen.end(),
                  [&](const Entry *a, const Entry *b) { return NameLess(Name(*a), Name(*b)); });
        return chosen;
    }
    // Sorting compares names many times over: fold each once, into one buffer, then
    // compare bytes.
    std::string folded;
    std::vector<std::size_t> start(chosen.size() + 1, 0);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        start[i] = folded.size();
        folded += Name(*chosen[i]);
    }
    start[chosen.size()] = folded.size();
    std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
    auto key = [&](std::size_t i) {
        return std::string_view(folded).substr(start[i], start[i + 1] - start[i]);
    };
    std::vector<std::size_t> order(chosen.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int byKey = key(a).compare(key(b));
        return byKey != 0 ? byKey < 0 : Name(*chosen[a]) < Name(*chosen[b]);
    });
    std::vector<const Entry *> sorted;
    sorted.reserve(chosen.size());
    for (std::size_t i : order)
        sorted.push_back(chosen[i]);
    return sorted;
}

std::vector<ListedFile> FolderRead::Files(const QString &mask) const
{
    for (const auto &[prepared, files] : prepared_)
        if (prepared == mask)
            return files;
    const MaskMatcher matches(mask);
    // The entry's type saves a stat for plain files and folders; links and file systems
    // that do not tell are asked.
    const std::vector<const Entry *> chosen = Select([&](const Entry &entry) {
        if (entry.type == Type::Folder || !matches(Name(entry)))
            return false;
        return entry.type == Type::File || Resolve(Name(entry)) == Type::File;
    });
    std::vector<ListedFile> files;
    files.reserve(chosen.size());
    for (const Entry *entry : chosen)
        files.push_back({std::string(Name(*entry)), IdentityOf(*entry), entry->type == Type::Link});
    return files;
}

void FolderRead::Prepare(const std::vector<QString> &masks)
{
    for (const QString &mask : masks) {
        std::vector<ListedFile> files = Files(mask);
        prepared_.emplace_back(mask, std::move(files));
    }
}

FolderReadAhead::FolderReadAhead(std::string dir, std::vector<QString> masks)
    : dir_(dir),
      read_(std::async(std::launch::async, [dir = std::move(dir), masks = std::move(masks)] {
          FolderRead read(dir);
          read.Prepare(masks);
          return read;
      }))
{
}

std::optional<FolderRead> FolderReadAhead::Take(const std::string &dir)
{
    if (!read_.valid() || dir != dir_)
        return std::nullopt;
    return read_.get();
}

std::vector<std::string> FolderRead::Folders() const
{
    const std::vector<const Entry *> chosen = Select([&](const Entry &entry) {
        if (entry.type == Type::File)
            return false;
        return entry.type == Type::Folder || Resolve(Name(entry)) == Type::Folder;
    });
    std::vector<std::string> folders;
    folders.reserve(chosen.size());
    for (const Entry *entry : chosen)
        folders.emplace_back(Name(*entry));
    return folders;
}

} // namespace app
