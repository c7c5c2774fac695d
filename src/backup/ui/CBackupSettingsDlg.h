#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class CSongInfo;
class QCheckBox;
class QLabel;
class QLineEdit;

// The modal box that asks where a backup goes and how its copies are made.
// The caller presets the options and the destination; OK hands back
// the destination and the options as the user left them. A naming template
// (the command line's --template) replaces the group folders and the name
// by title, whose boxes are then disabled, their states kept; a line below
// it shows the path the example song's copy gets, or why the template
// cannot be read, which OK then refuses. A missing
// destination is made once the user says so; one that cannot be made, or
// takes no file, is refused with the system's reason; one with less free
// space than the songs to copy need is taken only once the user says so.
class CBackupSettingsDlg : public QDialog {
    Q_OBJECT

public:
    explicit CBackupSettingsDlg(QWidget* owner);

    // Shows the box and returns once it is closed: QDialog::Accepted for OK,
    // QDialog::Rejected for Cancel. The members change only on OK.
    int DoModal();

    // Each 1 (checked) or 0, the box's check boxes 1004, 1008 and 1009.
    int32_t m_bSameFolder = 0;
    int32_t m_bNameByTitle = 0;
    int32_t m_bOverwrite = 0;
    // Check box 1010: write the iPod's playlists as M3U8 files.
    int32_t m_bPlaylists = 0;
    // Check box 1011: read each copy back and compare it with its source.
    int32_t m_bVerify = 0;
    // Edit 1012: the naming template, UTF-8, as typed; "" for the group
    // folders and names. Never one that cannot be read after OK.
    std::string m_strTemplate;
    // The destination folder as typed or picked, UTF-8; never empty after
    // OK. What the creator sets is shown when the box opens.
    std::string m_strDestination;
    // Set by the creator: the folder of the last search, UTF-8, or empty when
    // there was none. OK refuses it as the destination.
    std::string m_strSearchRoot;
    // Set by the creator: the bytes of the songs to copy. OK asks before
    // taking a destination with less free space.
    uint64_t m_nSelectedSize = 0;
    // Set by the creator, borrowed while the box is up: the song whose copy
    // the example line shows (none: no example), and the SongCategory a
    // backup groups by.
    const CSongInfo* m_pExampleSong = nullptr;
    int32_t m_nCategory = 0;

private:
    void OnInitDialog();
    void OnOK();
    void OnBrowse();
    // The example line and the boxes a template replaces, after the
    // template or a box changed.
    void UpdateExample();
    // Whether the user goes on with destination although it has too little
    // free space for the songs; true when it has enough.
    bool SpaceAgreed(const std::string& destination);

    QLineEdit* m_pDestination;
    QCheckBox* m_pSameFolder;
    QCheckBox* m_pNameByTitle;
    QCheckBox* m_pOverwrite;
    QCheckBox* m_pPlaylists;
    QCheckBox* m_pVerify;
    QLineEdit* m_pTemplate;
    QLabel* m_pExample;
};
