#include "app/FileCtrl.h"

#include "app/Application.h"
#include "app/Drives.h"
#include "app/Paths.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace app {

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 8;

// Rows of the list's height, indented by their level (directory list entries). The row
// that has the focus gets a dotted frame even when it is selected, so that a list whose
// only selected row is also its current one shows the focus too.
class ListItemDelegate : public QStyledItemDelegate {
public:
    explicit ListItemDelegate(const TFolderListBox *list)
        : QStyledItemDelegate(const_cast<TFolderListBox *>(list)), list_(list)
    {
    }
    // Every row is as wide as the list: a longer text is cut with an ellipsis, not
    // scrolled, and its tooltip gives the whole of it.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {list_->viewport()->width(), list_->ItemHeight()};
    }
    // The width the row's text, icon and indent would need.
    int NaturalWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        return QStyledItemDelegate::sizeHint(option, index).width() +
               index.data(kLevelRole).toInt() * list_->IndentPerLevel();
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() +
                              index.data(kLevelRole).toInt() * list_->IndentPerLevel());
        QStyledItemDelegate::paint(painter, indented, index);
        if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected)) {
            painter->save();
            painter->setPen(QPen(option.palette.color(QPalette::HighlightedText), 1, Qt::DotLine));
            painter->drawRect(indented.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

private:
    const TFolderListBox *list_;
};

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

enum class EntryKind { File, Folder };

// One read of a folder: the names of its entries that are not hidden, each ended by a
// NUL in one buffer, and each entry's type as the folder tells it.
struct FolderRead {
    struct Entry {
        std::size_t offset;
        std::size_t length;
        unsigned char type;
    };
    std::string dir;
    bool opened = false;
    std::string names;
    std::vector<Entry> entries;

    std::string_view Name(const Entry &e) const { return {names.data() + e.offset, e.length}; }
};

FolderRead ReadFolder(const std::string &dir)
{
    FolderRead read;
    read.dir = dir;
    DIR *stream = ::opendir(dir.c_str());
    if (!stream)
        return read;
    read.opened = true;
    while (const dirent *entry = ::readdir(stream)) {
        if (entry->d_name[0] == '.' || entry->d_name[0] == '\0') // hidden, and . and ..
            continue;
        const std::string_view name = entry->d_name;
        read.entries.push_back({read.names.size(), name.size(), entry->d_type});
        read.names.append(name);
        read.names.push_back('\0');
    }
    ::closedir(stream);
    return read;
}

// The folder read shared by the lists while a TFolderReadScope lives.
int readScopes = 0;
std::unique_ptr<FolderRead> sharedRead;

// Calls visit(name, type) for each entry of dir that is not hidden; false when dir
// cannot be read. Inside a TFolderReadScope the folder is read once and kept.
template <class Visit> bool ForEachEntry(const std::string &dir, Visit visit)
{
    if (readScopes > 0) {
        if (!sharedRead || sharedRead->dir != dir)
            sharedRead = std::make_unique<FolderRead>(ReadFolder(dir));
        for (const FolderRead::Entry &entry : sharedRead->entries)
            visit(sharedRead->Name(entry), entry.type);
        return sharedRead->opened;
    }
    DIR *stream = ::opendir(dir.c_str());
    if (!stream)
        return false;
    while (const dirent *entry = ::readdir(stream)) {
        if (entry->d_name[0] != '.' && entry->d_name[0] != '\0') // hidden, and . and ..
            visit(std::string_view(entry->d_name), entry->d_type);
    }
    ::closedir(stream);
    return true;
}

std::vector<std::string> ListEntries(const std::string &dir, EntryKind kind,
                                     const QString &mask = {})
{
    std::vector<std::string> names;
    const MaskMatcher matches(mask);
    ForEachEntry(dir, [&](std::string_view name, unsigned char type) {
        // The entry's type saves a stat for plain files and folders; links and file
        // systems that do not tell are asked.
        if (kind == EntryKind::File) {
            if (type == DT_DIR || !matches(name))
                return;
        } else if (type == DT_REG) {
            return;
        }
        bool wanted = kind == EntryKind::File ? type == DT_REG : type == DT_DIR;
        if (!wanted && type != DT_REG && type != DT_DIR) {
            struct stat st {};
            if (::stat(JoinPath(dir, std::string(name)).c_str(), &st) != 0)
                return; // a dangling link names nothing to show
            wanted = kind == EntryKind::File ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
        }
        if (wanted)
            names.emplace_back(name);
    });
    if (std::all_of(names.begin(), names.end(), [](const std::string &n) { return IsAscii(n); })) {
        // Sorting compares names many times over: fold each once, into one buffer,
        // then compare bytes.
        std::string folded;
        std::vector<std::size_t> start(names.size() + 1, 0);
        for (std::size_t i = 0; i < names.size(); ++i) {
            start[i] = folded.size();
            folded += names[i];
        }
        start[names.size()] = folded.size();
        std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
        auto key = [&](std::size_t i) {
            return std::string_view(folded).substr(start[i], start[i + 1] - start[i]);
        };
        std::vector<std::size_t> order(names.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const int byKey = key(a).compare(key(b));
            return byKey != 0 ? byKey < 0 : names[a] < names[b];
        });
        std::vector<std::string> sorted;
        sorted.reserve(names.size());
        for (std::size_t i : order)
            sorted.push_back(std::move(names[i]));
        names = std::move(sorted);
    } else {
        std::sort(names.begin(), names.end(), NameLess);
    }
    return names;
}

[[noreturn]] void RaiseDirError(int err)
{
    throw platform::EInOutError(platform::IOErrorCodeFromErrno(err));
}

struct Flag {
    bool &flag;
    explicit Flag(bool &f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
};

} // namespace

bool MatchesMask(const std::string &name, const QString &mask)
{
    return MaskMatcher(mask)(name);
}

bool NameLess(const std::string &a, const std::string &b)
{
    if (IsAscii(a) && IsAscii(b))
        return AsciiNameLess(a, b);
    const int order = DisplayName(a).compare(DisplayName(b), Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
}

std::vector<std::string> ListFiles(const std::string &dir, const QString &mask)
{
    return ListEntries(dir, EntryKind::File, mask);
}

std::vector<std::string> ListFolders(const std::string &dir)
{
    return ListEntries(dir, EntryKind::Folder);
}

// ---- TFolderReadScope

TFolderReadScope::TFolderReadScope()
{
    ++readScopes;
}

TFolderReadScope::~TFolderReadScope()
{
    if (--readScopes == 0)
        sharedRead.reset();
}

// ---- TFolderListBox

TFolderListBox::TFolderListBox(int itemHeight, QWidget *parent)
    : QListWidget(parent), directory_(NormalizePath(GetCurrentDir())), itemHeight_(itemHeight)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust); // rows follow the width left beside a scroll bar
    setItemDelegate(new ListItemDelegate(this));
    setUniformItemSizes(true);
}

QItemSelectionModel::SelectionFlags TFolderListBox::selectionCommand(const QModelIndex &index,
                                                                     const QEvent *event) const
{
    // Only a move to another entry (or a re-read) changes the selection: a click on the
    // blank part of the list, or a Ctrl+click on the selected entry, leaves it, so that
    // the buttons never act on a selection the user did not mean to drop.
    if (!index.isValid() || selectionModel()->isSelected(index))
        return QItemSelectionModel::NoUpdate;
    return QListWidget::selectionCommand(index, event);
}

void TFolderListBox::keyPressEvent(QKeyEvent *event)
{
    // In a list without a selection, the first move selects from the top; Qt would
    // move on from the row that only has the focus frame, past the first entry.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && ItemIndex() < 0 && count() > 0) {
        switch (event->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Home:
        case Qt::Key_PageUp: SetItemIndex(0); return;
        case Qt::Key_End: SetItemIndex(count() - 1); return;
        case Qt::Key_PageDown: setCurrentRow(0, QItemSelectionModel::NoUpdate); break;
        default: break;
        }
    }
    QListWidget::keyPressEvent(event);
}

bool TFolderListBox::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.isValid() ? ToolTip(index.row()) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        return true;
    }
    return QListWidget::viewportEvent(event);
}

bool TFolderListBox::IsCut(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = model()->index(row, 0);
    return static_cast<const ListItemDelegate *>(itemDelegate())->NaturalWidth(option, index) >
           viewport()->width();
}

void TFolderListBox::SetItemHeight(int height)
{
    itemHeight_ = height;
    doItemsLayout();
}

void TFolderListBox::SetDirectory(const std::string &dir)
{
    const std::string path = NormalizePath(dir);
    if (path == directory_)
        return;
    if (!SetCurrentDir(path))
        RaiseDirError(errno);
    directory_ = path;
    DirectoryChanged();
}

std::string TFolderListBox::Drive() const
{
    return Drives::DriveOf(directory_);
}

void TFolderListBox::SetDrive(const std::string &root)
{
    if (root != Drive())
        SetDirectory(Drives::CurrentDirOf(root));
}

int TFolderListBox::ItemIndex() const
{
    const auto rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TFolderListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= count())
        clearSelection();
    else
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

// ---- TFileListBox

TFileListBox::TFileListBox(QWidget *parent) : TFolderListBox(13, parent)
{
    connect(this, &QListWidget::itemSelectionChanged, this,
            [this] { Guard([this] { SelectionChanged(); }); });
    Update();
}

void TFileListBox::SetMask(const QString &mask)
{
    if (mask == mask_)
        return;
    mask_ = mask;
    Update();
}

void TFileListBox::Update()
{
    {
        Flag reading(reading_);
        clear();
        names_.clear();
        // A folder that has gone away reads as empty.
        SetCurrentDir(directory_);
        names_ = ListFiles(directory_, mask_);
        QStringList shown;
        shown.reserve(qsizetype(names_.size()));
        for (const auto &name : names_)
            shown.append(DisplayName(name));
        addItems(shown); // one insertion for the whole folder
    }
    if (OnChange)
        OnChange();
}

std::string TFileListBox::FileName() const
{
    const int index = ItemIndex();
    return index < 0 ? std::string() : JoinPath(directory_, names_[std::size_t(index)]);
}

QString TFileListBox::ToolTip(int row) const
{
    return row >= 0 && row < Count() && IsCut(row) ? DisplayName(Name(row)) : QString();
}

void TFileListBox::SelectionChanged()
{
    if (!reading_ && OnChange)
        OnChange();
}

// ---- TDirectoryListBox

TDirectoryListBox::TDirectoryListBox(QWidget *parent) : TFolderListBox(16, parent)
{
    ReadDirectoryNames();
}

void TDirectoryListBox::DirectoryChanged()
{
    ReadDirectoryNames();
    if (OnChange)
        OnChange();
}

void TDirectoryListBox::OpenSelected()
{
    const int index = ItemIndex();
    if (index >= 0)
        SetDirectory(paths_[std::size_t(index)]);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidget::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Guard([&] { SetDirectory(paths_.at(std::size_t(index.row()))); });
}

void TDirectoryListBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Guard([this] { OpenSelected(); });
        return;
    }
    TFolderListBox::keyPressEvent(event);
}

void TDirectoryListBox::resizeEvent(QResizeEvent *event)
{
    TFolderListBox::resizeEvent(event);
    FitIndent();
}

QString TDirectoryListBox::ToolTip(int row) const
{
    return row >= 0 && row < Count() ? DisplayName(ItemPath(row)) : QString();
}

void TDirectoryListBox::FitIndent()
{
    // Deep down, the levels share half the list's width, so that the current folder and
    // its subfolders stay in view; their full paths are in the tooltips.
    int deepest = 0;
    for (int row = 0; row < count(); ++row)
        deepest = std::max(deepest, item(row)->data(kLevelRole).toInt());
    const int share = viewport()->width() / 2;
    indentPerLevel_ =
        deepest > 0 ? std::clamp(share / deepest, 1, kIndentPerLevel) : kIndentPerLevel;
    doItemsLayout();
}

void TDirectoryListBox::ReadDirectoryNames()
{
    clear();
    paths_.clear();
    const std::string root = Drive();
    std::vector<std::string> chain{directory_};
    for (std::string dir = directory_; dir != root && dir != "/";) {
        dir = ExtractFileDir(dir);
        chain.insert(chain.begin(), dir);
    }
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    int level = 0;
    for (const auto &dir : chain) {
        auto *item =
            new QListWidgetItem(open, DisplayName(level == 0 ? dir : ExtractFileName(dir)));
        item->setData(kLevelRole, level++);
        addItem(item);
        paths_.push_back(dir);
    }
    const int current = count() - 1;
    for (const auto &name : ListFolders(directory_)) {
        auto *item = new QListWidgetItem(closed, DisplayName(name));
        item->setData(kLevelRole, level);
        addItem(item);
        paths_.push_back(JoinPath(directory_, name));
    }
    FitIndent();
    setCurrentRow(current, QItemSelectionModel::ClearAndSelect);
}

// ---- TDriveComboBox

TDriveComboBox::TDriveComboBox(QWidget *parent) : QComboBox(parent)
{
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const auto &drive : Drives::List()) {
        QString text = DisplayName(drive.root);
        if (!drive.label.empty())
            text += QStringLiteral(" [%1]").arg(DisplayName(drive.label));
        addItem(icon, text);
        roots_.push_back(drive.root);
    }
    const std::string current = Drives::DriveOf(NormalizePath(GetCurrentDir()));
    auto found = std::find(roots_.begin(), roots_.end(), current);
    drive_ = found == roots_.end() ? -1 : int(found - roots_.begin());
    setCurrentIndex(drive_);
    connect(this, &QComboBox::activated, this,
            [this](int index) { Guard([&] { SetDrive(roots_.at(std::size_t(index))); }); });
}

std::string TDriveComboBox::Drive() const
{
    return drive_ < 0 ? std::string() : roots_[std::size_t(drive_)];
}

void TDriveComboBox::SetDrive(const std::string &root)
{
    auto found = std::find(roots_.begin(), roots_.end(), Drives::DriveOf(NormalizePath(root)));
    if (found == roots_.end())
        return;
    const int index = int(found - roots_.begin());
    setCurrentIndex(index);
    if (index == drive_)
        return;
    drive_ = index;
    if (OnChange)
        OnChange();
}

void TDriveComboBox::showEvent(QShowEvent *event)
{
    QComboBox::showEvent(event);
    if (created_)
        return;
    created_ = true;
    Guard([this] {
        if (OnChange)
            OnChange();
    });
}

} // namespace app
