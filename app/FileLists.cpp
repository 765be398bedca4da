#include "app/FileLists.h"

#include "app/Application.h"
#include "app/Drives.h"
#include "app/DrivesSystem.h"
#include "app/Icons.h"
#include "app/Paths.h"
#include "platform/Exceptions.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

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

[[noreturn]] void RaiseDirError()
{
    throw platform::EInOutError(LastChangeError());
}

} // namespace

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
        const auto selectFirstMove = [this](int row) {
            const bool currentAlready = currentRow() == row;
            SetItemIndex(row);
            // Where the entry was the current one already, nothing else says so.
            if (currentAlready)
                TellFocus(row);
        };
        switch (event->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Home:
        case Qt::Key_PageUp: selectFirstMove(0); return;
        case Qt::Key_End: selectFirstMove(count() - 1); return;
        case Qt::Key_PageDown: setCurrentRow(0, QItemSelectionModel::NoUpdate); break;
        default: break;
        }
    }
    QListWidget::keyPressEvent(event);
}

void TFolderListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Not QListView's own, which tells assistive technology that the new current entry
    // has the focus even when the list has not: a list read again behind the user's back
    // would be spoken as if the user had moved there.
    QAbstractItemView::currentChanged(current, previous);
    if (current.isValid())
        TellFocus(current.row());
}

void TFolderListBox::TellFocus(int row)
{
    if (!hasFocus() || row < 0)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(row); // one column, no header: an entry's child index is its row
    QAccessible::updateAccessibility(&event);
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

void TFolderListBox::SetDirectory(const std::string &dir, const FolderRead *read)
{
    const std::string path = NormalizePath(dir);
    if (path == directory_)
        return;
    if (!SetCurrentDir(path))
        RaiseDirError();
    directory_ = path;
    DirectoryChanged(read);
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
    // The folder is read when the mask is given, once, not before with "*.*" as well.
}

void TFileListBox::SetMask(const QString &mask)
{
    if (mask == mask_ && everRead_)
        return;
    mask_ = mask;
    if (!DeferredReads::Active())
        Update();
}

void TFileListBox::Update(const FolderRead *read, Selection selection)
{
    everRead_ = true;
    ++reads_;
    {
        const QScopedValueRollback reading(reading_, true);
        std::optional<std::string> kept;
        if (selection == Selection::Keep && ItemIndex() >= 0)
            kept = Name(ItemIndex());
        clear();
        files_.clear();
        // A folder that has gone away reads as empty.
        SetCurrentDir(directory_);
        std::optional<FolderRead> own;
        if (!read || read->Dir() != directory_)
            read = &own.emplace(directory_);
        folder_ = read->Folder();
        files_ = read->Files(mask_);
        QStringList shown;
        shown.reserve(qsizetype(files_.size()));
        for (const ListedFile &file : files_)
            shown.append(DisplayName(file.name));
        addItems(shown); // one insertion for the whole folder
        if (kept)
            if (const auto found =
                    std::find_if(files_.begin(), files_.end(),
                                 [&](const ListedFile &f) { return f.name == *kept; });
                found != files_.end())
                SetItemIndex(int(found - files_.begin()));
    }
    if (OnChange)
        OnChange();
}

std::string TFileListBox::FileName() const
{
    const int index = ItemIndex();
    return index < 0 ? std::string() : JoinPath(directory_, Name(index));
}

platform::FileRef TFileListBox::SelectedFile() const
{
    const int index = ItemIndex();
    if (index < 0)
        return {};
    if (!folder_)
        return FileName();
    return {folder_, Name(index)};
}

std::optional<ListedEntry> TFileListBox::SelectedEntry() const
{
    const int index = ItemIndex();
    if (index < 0 || !folder_)
        return std::nullopt;
    return ListedEntry{folder_, directory_, files_[std::size_t(index)]};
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

void TFileListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidget::mouseDoubleClickEvent(event);
    // The press before it has selected the entry; the blank part opens nothing.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (OnOpen && index.isValid() && index.row() == ItemIndex())
        Guard([this] { OnOpen(); });
}

void TFileListBox::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (OnOpen && enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (ItemIndex() >= 0)
            Guard([this] { OnOpen(); });
        return;
    }
    TFolderListBox::keyPressEvent(event);
}

// ---- TDirectoryListBox

TDirectoryListBox::TDirectoryListBox(QWidget *parent) : TFolderListBox(16, parent)
{
    if (!DeferredReads::Active())
        ReadDirectoryNames(nullptr);
}

void TDirectoryListBox::Read(const FolderRead *read)
{
    ReadDirectoryNames(read);
}

void TDirectoryListBox::DirectoryChanged(const FolderRead *read)
{
    ReadDirectoryNames(read);
    if (OnChange)
        OnChange();
}

void TDirectoryListBox::OpenSelected()
{
    const int index = ItemIndex();
    if (index >= 0 && ActionAllowed())
        SetDirectory(paths_[std::size_t(index)]);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidget::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Guard([&] {
            if (ActionAllowed())
                SetDirectory(paths_.at(std::size_t(index.row())));
        });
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

void TDirectoryListBox::ReadDirectoryNames(const FolderRead *given)
{
    ++reads_;
    // A read of its own is kept for the file lists, which show the same folder at the
    // same moment; a read given is the caller's, who hands it to them.
    const FolderRead *read = given;
    lastRead_.reset();
    if (!read || read->Dir() != directory_) {
        lastRead_ = std::make_shared<const FolderRead>(directory_);
        read = lastRead_.get();
    }
    clear();
    paths_.clear();
    const std::string root = Drive();
    std::vector<std::string> chain{directory_};
    for (std::string dir = directory_; dir != root && dir != RootOf(dir);) {
        dir = ExtractFileDir(dir);
        chain.insert(chain.begin(), dir);
    }
    const QIcon &open = FolderIcon(true);
    const QIcon &closed = FolderIcon(false);
    const std::vector<std::string> subfolders = read->Folders();
    // Screen readers hear what the indent shows: each entry's level, and which entry is
    // the current folder; the full path is its description.
    const int levels = int(chain.size()) + (subfolders.empty() ? 0 : 1);
    const auto add = [&](const QIcon &icon, const std::string &path, const QString &text,
                         int level) {
        auto *item = new QListWidgetItem(icon, text);
        item->setData(kLevelRole, level);
        QString spoken = QStringLiteral("%1, level %2 of %3")
                             .arg(text, QString::number(level + 1), QString::number(levels));
        if (path == directory_)
            spoken += QStringLiteral(", the current folder");
        item->setData(Qt::AccessibleTextRole, spoken);
        item->setData(Qt::AccessibleDescriptionRole, DisplayName(path));
        addItem(item);
        paths_.push_back(path);
    };
    int level = 0;
    for (const auto &dir : chain) {
        add(open, dir, DisplayName(level == 0 ? dir : ExtractFileName(dir)), level);
        ++level;
    }
    const int current = count() - 1;
    for (const auto &name : subfolders)
        add(closed, JoinPath(directory_, name), DisplayName(name), level);
    FitIndent();
    setCurrentRow(current, QItemSelectionModel::ClearAndSelect);
}

// ---- TDriveComboBox

TDriveComboBox::TDriveComboBox(QWidget *parent) : QComboBox(parent)
{
    const QIcon &icon = DriveIcon();
    for (const auto &drive : Drives::List()) {
#ifdef _WIN32
        // As Windows' own drive lists show a drive: "c:", or a share by its path.
        QString text =
            DisplayName(drive.root.size() == 3 ? drive.root.substr(0, 2) : drive.root).toLower();
#else
        QString text = DisplayName(drive.root);
#endif
        if (!drive.label.empty())
            text += QStringLiteral(" [%1]").arg(DisplayName(drive.label));
        addItem(icon, text);
        roots_.push_back(drive.root);
    }
    const std::string current = Drives::DriveOf(NormalizePath(GetCurrentDir()));
    auto found = std::find(roots_.begin(), roots_.end(), current);
    drive_ = found == roots_.end() ? -1 : int(found - roots_.begin());
    setCurrentIndex(drive_);
    // Its drop-down list is a list of the drives, with the chosen one selected, also
    // while it is closed: a screen reader takes the selector's value from it.
    view()->setAccessibleName(QStringLiteral("Drives"));
    SelectInView();
    connect(this, &QComboBox::activated, this, [this](int index) {
        Guard([&] {
            // The box shows the choice already: while no action may run, it goes back.
            if (ActionAllowed())
                SetDrive(roots_.at(std::size_t(index)));
            else {
                setCurrentIndex(drive_);
                SelectInView();
            }
        });
    });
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
    SelectInView();
    if (index == drive_)
        return;
    drive_ = index;
    if (OnChange)
        OnChange();
}

void TDriveComboBox::SelectInView()
{
    if (view()->selectionModel() && currentIndex() >= 0)
        view()->selectionModel()->setCurrentIndex(model()->index(currentIndex(), modelColumn()),
                                                  QItemSelectionModel::ClearAndSelect);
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
