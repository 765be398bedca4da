#pragma once
// The list controls of the window: a file list, a directory list and a drive selector,
// with the behaviour the window relies on. None is linked to another; the window's
// handlers keep them in step. Events are plain callbacks, like the original platform's
// event properties, so that an exception in a handler goes back to whoever caused the
// event; only the entry points from Qt (mouse, keyboard, selection) catch it.

#include <QComboBox>
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

namespace app {

// True when name matches one of the ';'-separated masks ('*' any run, '?' one
// character), without regard to case. "*.*" matches every name.
bool MatchesMask(const std::string &name, const QString &mask);

// Orders names by their shown text without regard to case; equal texts by their bytes.
bool NameLess(const std::string &a, const std::string &b);

// The plain files of dir (symbolic links to plain files count) whose names match mask;
// hidden files (a leading ".") are left out, files one cannot read or write are not.
std::vector<std::string> ListFiles(const std::string &dir, const QString &mask);
// The folders in dir (symbolic links to folders count), hidden ones left out.
std::vector<std::string> ListFolders(const std::string &dir);

class TFileListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(QString fileMask READ Mask WRITE SetMask)
    Q_PROPERTY(int itemHeight READ ItemHeight WRITE SetItemHeight)
public:
    explicit TFileListBox(QWidget *parent = nullptr);

    QString Mask() const { return mask_; }
    void SetMask(const QString &mask);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    const std::string &Directory() const { return directory_; }
    // Moves the list to dir (made absolute) and re-reads, unless it is there already.
    // Raises EInOutError when dir cannot be made the current directory.
    void SetDirectory(const std::string &dir);
    // The drive that holds the list's directory.
    std::string Drive() const;
    // Another drive moves the list to that drive's current directory.
    void SetDrive(const std::string &root);

    // Reads the directory again: the selection goes, the directory becomes the
    // process's current directory, and OnChange follows.
    void Update();

    int Count() const { return int(names_.size()); }
    const std::string &Name(int index) const { return names_.at(std::size_t(index)); }
    // The selected entry, or -1. Selecting another one raises OnChange.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The selected file's full path, or empty when nothing is selected.
    std::string FileName() const;

    std::function<void()> OnChange;

private:
    void SelectionChanged();

    std::string directory_;
    QString mask_ = QStringLiteral("*.*");
    int itemHeight_ = 13;
    std::vector<std::string> names_;
    bool reading_ = false;
};

class TDirectoryListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ ItemHeight WRITE SetItemHeight)
public:
    explicit TDirectoryListBox(QWidget *parent = nullptr);

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    // The current folder, a full path.
    const std::string &Directory() const { return directory_; }
    // Changes to dir (made absolute) when it differs: it becomes the process's current
    // directory, the entries are read again and OnChange follows. Raises EInOutError
    // when dir cannot be made the current directory; the list then stays as it was.
    void SetDirectory(const std::string &dir);
    std::string Drive() const;
    // Another drive moves the list to that drive's current directory.
    void SetDrive(const std::string &root);

    int Count() const { return int(paths_.size()); }
    // The full path of an entry.
    const std::string &ItemPath(int index) const { return paths_.at(std::size_t(index)); }
    int ItemIndex() const;
    // Selects an entry, as a single click does: the directory does not change.
    void SetItemIndex(int index);
    // Changes to the selected entry, as a double click or Enter does.
    void OpenSelected();

    std::function<void()> OnChange;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ReadDirectoryNames();

    std::string directory_;
    int itemHeight_ = 16;
    std::vector<std::string> paths_;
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
    std::vector<std::string> roots_;
    int drive_ = -1;
    bool created_ = false;
};

} // namespace app
