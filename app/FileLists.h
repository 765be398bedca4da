#pragma once
// The list controls of the window: a file list, a directory list and a drive selector,
// with the behaviour the window relies on. None is linked to another; the window's
// handlers keep them in step. Events are plain callbacks, like the original platform's
// event properties, so that an exception in a handler goes back to whoever caused the
// event; only the entry points from Qt (mouse, keyboard, selection) catch it.
//
// They are QListWidgets filled by the program's own listing (Listing.h), not views over
// QFileSystemModel: a file's name need not be valid UTF-8, and only the program's bytes
// keep such a file showable, convertible and deletable.

#include "app/Listing.h"
#include "platform/FileIO.h"

#include <QComboBox>
#include <QListWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What the two folder-bound lists share: a folder (a full path) on a drive, rows of
// one height, and a single selection.
class TFolderListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ ItemHeight WRITE SetItemHeight)
public:
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    // The current folder, a full path.
    const std::string &Directory() const { return directory_; }
    // How often the list has been read: it changes whenever its entries may have.
    std::uint64_t Reads() const { return reads_; }
    // Moves the list to dir (made absolute) and reads it, unless it is there already:
    // dir becomes the process's current directory. read, when given and of that folder,
    // is taken instead of reading the folder again. Raises EInOutError when dir cannot
    // be made the current directory; the list then stays as it was.
    void SetDirectory(const std::string &dir, const FolderRead *read = nullptr);
    // The drive that holds the list's directory.
    std::string Drive() const;
    // Another drive moves the list to that drive's current directory.
    void SetDrive(const std::string &root);

    // The selected entry, or -1.
    int ItemIndex() const;
    // Selects an entry (none for an index out of range).
    void SetItemIndex(int index);

    // The tooltip of an entry; empty for none.
    virtual QString ToolTip(int row) const = 0;
    // Pixels of indent per level of an entry.
    virtual int IndentPerLevel() const { return 0; }

    // While one lives, lists being made or given their mask do not read their folder yet:
    // a window that makes several reads it once for all of them afterwards (Read).
    class DeferredReads {
    public:
        DeferredReads() { ++deferring_; }
        ~DeferredReads() { --deferring_; }
        DeferredReads(const DeferredReads &) = delete;
        DeferredReads &operator=(const DeferredReads &) = delete;
        static bool Active() { return deferring_ > 0; }

    private:
        static inline int deferring_ = 0;
    };
    // Reads the list's folder: read, when given and of that folder, is taken instead of
    // reading it again.
    virtual void Read(const FolderRead *read) = 0;

protected:
    TFolderListBox(int itemHeight, QWidget *parent);
    // Reads the list again after a move to another folder.
    virtual void DirectoryChanged(const FolderRead *read) = 0;
    // True when the entry's text does not fit the list's width.
    bool IsCut(int row) const;

    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // Tells assistive technology that the entry in row has the focus, the list having it.
    void TellFocus(int row);

    std::string directory_;
    std::uint64_t reads_ = 0;

private:
    int itemHeight_;
};

class TFileListBox : public TFolderListBox {
    Q_OBJECT
    Q_PROPERTY(QString fileMask READ Mask WRITE SetMask)
public:
    explicit TFileListBox(QWidget *parent = nullptr);

    QString Mask() const { return mask_; }
    void SetMask(const QString &mask);

    // Reads the directory again: the selection goes, the directory becomes the
    // process's current directory, and OnChange follows.
    // read, when given and of the list's folder, is taken instead of reading it again:
    // lists that show the same folder at the same moment share one read.
    // Selection::Keep keeps the selected entry selected when the folder still holds it:
    // for a re-read that the user did not ask for.
    enum class Selection { Clear, Keep };
    void Update(const FolderRead *read = nullptr, Selection selection = Selection::Clear);

    int Count() const { return int(files_.size()); }
    const std::string &Name(int index) const { return files_.at(std::size_t(index)).name; }
    // The selected file's full path, or empty when nothing is selected. Selecting
    // another entry raises OnChange.
    std::string FileName() const;
    // The selected file in the folder as it was read, held open: a folder renamed or
    // swapped for another since then changes nothing, and one that is gone makes the
    // file missing. Empty when nothing is selected.
    platform::FileRef SelectedFile() const;
    // The selected file as it was listed, with the folder held open; nullopt when nothing
    // is selected or the folder could not be opened.
    std::optional<ListedEntry> SelectedEntry() const;
    // The whole name of an entry that is cut; empty for one that fits.
    QString ToolTip(int row) const override;
    void Read(const FolderRead *read) override { Update(read); }

    std::function<void()> OnChange;
    // Raised by Enter on the selected entry and by a double click on an entry; a list
    // without it lets both be.
    std::function<void()> OnOpen;

protected:
    void DirectoryChanged(const FolderRead *read) override { Update(read); }
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SelectionChanged();

    QString mask_ = QStringLiteral("*.*");
    std::shared_ptr<const platform::Folder> folder_;
    std::vector<ListedFile> files_;
    bool reading_ = false;
    bool everRead_ = false;
};

class TDirectoryListBox : public TFolderListBox {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget *parent = nullptr);

    int Count() const { return int(paths_.size()); }
    // The full path of an entry.
    const std::string &ItemPath(int index) const { return paths_.at(std::size_t(index)); }
    // Changes to the selected entry, as a double click or Enter does; selecting one,
    // as a single click does, changes nothing.
    void OpenSelected();
    // The full path of an entry.
    QString ToolTip(int row) const override;
    int IndentPerLevel() const override { return indentPerLevel_; }

    // Raised after a change of folder.
    std::function<void()> OnChange;

    void Read(const FolderRead *read) override;
    // The read the list last made of its folder itself, for lists that show its files at
    // the same moment; null when it was given the read it took.
    const FolderRead *LastRead() const { return lastRead_.get(); }

protected:
    void DirectoryChanged(const FolderRead *read) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ReadDirectoryNames(const FolderRead *read);
    void FitIndent();

    std::vector<std::string> paths_;
    std::shared_ptr<const FolderRead> lastRead_;
    int indentPerLevel_ = 8;
};

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget *parent = nullptr);

    // The root of the chosen drive.
    std::string Drive() const;
    // Chooses the drive that holds root; OnChange follows when that is another drive.
    void SetDrive(const std::string &root);
    // The drives offered, in the order shown.
    const std::vector<std::string> &Roots() const { return roots_; }

    // Raised when the control's window is first shown and when another drive is chosen.
    std::function<void()> OnChange;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SelectInView();

    std::vector<std::string> roots_;
    int drive_ = -1;
    bool created_ = false;
};

} // namespace app
