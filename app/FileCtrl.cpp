#include "app/FileCtrl.h"

#include "app/Application.h"
#include "app/Drives.h"
#include "app/Paths.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace app {

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 8;

// Rows of a fixed height, indented by their level (directory list entries).
class ListItemDelegate : public QStyledItemDelegate {
public:
    ListItemDelegate(int &height, QObject *parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() +
                              index.data(kLevelRole).toInt() * kIndentPerLevel);
        QStyledItemDelegate::paint(painter, indented, index);
    }

private:
    int &height_;
};

enum class EntryKind { File, Folder };

std::vector<std::string> ListEntries(const std::string &dir, EntryKind kind,
                                     const QString &mask = {})
{
    std::vector<std::string> names;
    DIR *stream = ::opendir(dir.c_str());
    if (!stream)
        return names;
    const int dirFd = ::dirfd(stream);
    while (const dirent *entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') // hidden, and the . and .. entries
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, 0) != 0)
            continue; // a dangling link names nothing to show
        const bool wanted = kind == EntryKind::File ? S_ISREG(st.st_mode) && MatchesMask(name, mask)
                                                    : S_ISDIR(st.st_mode);
        if (wanted)
            names.push_back(name);
    }
    ::closedir(stream);
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

bool MatchesOne(const QString &name, qsizetype n, const QString &mask, qsizetype m)
{
    // Iterative wildcard matching with one backtracking point for the last '*'.
    qsizetype starMask = -1, starName = 0;
    while (n < name.size()) {
        // A '*' in the mask is a wildcard even where the name holds a '*' of its own.
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (starMask >= 0) {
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
    const QString folded = DisplayName(name).toCaseFolded();
    for (const QString &one : mask.split(';', Qt::SkipEmptyParts)) {
        const QString trimmed = one.trimmed();
        if (trimmed == QLatin1String("*.*") || MatchesOne(folded, 0, trimmed.toCaseFolded(), 0))
            return true;
    }
    return false;
}

bool NameLess(const std::string &a, const std::string &b)
{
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

// ---- TFileListBox

TFileListBox::TFileListBox(QWidget *parent)
    : QListWidget(parent), directory_(NormalizePath(GetCurrentDir()))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new ListItemDelegate(itemHeight_, this));
    setUniformItemSizes(true);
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

void TFileListBox::SetItemHeight(int height)
{
    itemHeight_ = height;
    doItemsLayout();
}

void TFileListBox::SetDirectory(const std::string &dir)
{
    const std::string path = NormalizePath(dir);
    if (path == directory_)
        return;
    if (!SetCurrentDir(path))
        RaiseDirError(errno);
    directory_ = path;
    Update();
}

std::string TFileListBox::Drive() const
{
    return Drives::DriveOf(directory_);
}

void TFileListBox::SetDrive(const std::string &root)
{
    if (root != Drive())
        SetDirectory(Drives::CurrentDirOf(root));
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
        for (const auto &name : names_)
            addItem(DisplayName(name));
    }
    if (OnChange)
        OnChange();
}

int TFileListBox::ItemIndex() const
{
    const auto rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TFileListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= Count())
        clearSelection();
    else
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

std::string TFileListBox::FileName() const
{
    const int index = ItemIndex();
    return index < 0 ? std::string() : JoinPath(directory_, names_[std::size_t(index)]);
}

void TFileListBox::SelectionChanged()
{
    if (!reading_ && OnChange)
        OnChange();
}

// ---- TDirectoryListBox

TDirectoryListBox::TDirectoryListBox(QWidget *parent)
    : QListWidget(parent), directory_(NormalizePath(GetCurrentDir()))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new ListItemDelegate(itemHeight_, this));
    ReadDirectoryNames();
}

void TDirectoryListBox::SetItemHeight(int height)
{
    itemHeight_ = height;
    doItemsLayout();
}

void TDirectoryListBox::SetDirectory(const std::string &dir)
{
    const std::string path = NormalizePath(dir);
    if (path == directory_)
        return;
    if (!SetCurrentDir(path))
        RaiseDirError(errno);
    directory_ = path;
    ReadDirectoryNames();
    if (OnChange)
        OnChange();
}

std::string TDirectoryListBox::Drive() const
{
    return Drives::DriveOf(directory_);
}

void TDirectoryListBox::SetDrive(const std::string &root)
{
    if (root != Drive())
        SetDirectory(Drives::CurrentDirOf(root));
}

int TDirectoryListBox::ItemIndex() const
{
    const auto rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TDirectoryListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= Count())
        clearSelection();
    else
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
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
    QListWidget::keyPressEvent(event);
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
