/*
 * Lets the user pick what to search, starts searches and backups, and shows the device facts and
 * selection totals. Neither job runs here: a button handler checks its input, then posts a message
 * to the parent widget. Results come back through SetSearchTotals, AdjustSelection,
 * SetPlaylistsFound and ClearSearchTotals, and the backup handler reads them when it is next
 * pressed. m_searchRoot links the two jobs, as it is set when a search starts and handed to the
 * backup settings later.
 */
#include "app/CControlPane.h"

#include "backup/BackupRecords.h"
#include "backup/ui/CBackupSettingsDlg.h"
#include "backup/ui/RememberedChoices.h"
#include "backup/SafeNames.h"
#include "messages/ui/AppMessages.h"
#include "platform/ui/DialogUnits.h"
#include "platform/Megabytes.h"
#include "platform/ui/UserPrompts.h"
#include "search/DeviceTexts.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QRadioButton>

#include <climits>
#include <memory>
#include <utility>

namespace {

constexpr int kPaneHeight = 100;
// The whole path and its terminator must fit the platform's path limit.
constexpr size_t kMaxRootBytes = PATH_MAX - 1;

// These captions stand alone while there are no results and otherwise lead the numbers, so both
// states keep the same wording.
const QString kSelectedCountCaption = QStringLiteral("選択曲数   :");
const QString kSelectedSizeCaption = QStringLiteral("選択サイズ :");

} // namespace

CControlPane::CControlPane(IDriveQuery& drives, QWidget* parent)
    : QWidget(parent)
    , m_locator(drives)
{
    m_locator.Locate();
    setFixedHeight(kPaneHeight);
    // Looks like a dialog.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    CreateControls();
}

// Takes the edges of the control, not its size: left 5 and right 100 give a width of 95. The pane
// becomes the Qt parent and so deletes the control.
template <typename Control>
Control* CControlPane::AddControl(const QString& text, int id, int left, int top, int right, int bottom)
{
    auto* control = new Control(text, this);
    control->setGeometry(QRect(left, top, right - left, bottom - top));
    control->setFont(PaneFont());
    control->setProperty("controlId", id);
    return control;
}

void CControlPane::CreateControls()
{
    // The pane is always kPaneHeight high, so the rectangles are fixed.
    const int L = 0;
    const int T = 0;
    const int B = kPaneHeight;
    // Half of the 100 pixels less 4 gives 46. The search button then spans 4 to 46 and the backup
    // button 54 to 96, both 42 high with a gap of 8.
    const int searchBottom = T + (B - T) / 2 - 4;

    m_pSearchButton = AddControl<QPushButton>(QStringLiteral("検索開始"), 4129, L + 5, T + 4, L + 100, searchBottom);
    m_pBackupButton = AddControl<QPushButton>(QStringLiteral("バックアップ"), 4130, L + 5, searchBottom + 8, L + 100, B - 4);
    m_pConditionGroup = AddControl<QGroupBox>(QStringLiteral("検索条件"), 4145, L + 110, T + 2, L + 330, B - 2);
    m_pDeviceRadio = AddControl<QRadioButton>(QStringLiteral("iPod"), 4146, L + 115, T + 20, L + 215, T + 40);
    m_pFolderRadio = AddControl<QRadioButton>(QStringLiteral("フォルダ指定"), 4147, L + 115, T + 40, L + 215, T + 60);
    m_pBrowseButton = AddControl<QPushButton>(QStringLiteral("参照..."), 4148, L + 225, T + 40, L + 305, T + 60);
    m_pFolderEdit = AddControl<QLineEdit>(QString(), 4149, L + 120, T + 68, L + 320, T + 88);
    // No caption stands beside the box; a screen reader still says what it is.
    m_pFolderEdit->setAccessibleName(QStringLiteral("検索するフォルダ"));
    m_pDeviceGroup = AddControl<QGroupBox>(QStringLiteral("iPod"), 4161, L + 340, T + 2, L + 540, B - 2);
    m_pDeviceLabelLine = AddControl<QLabel>(QString(), 4162, L + 350, T + 20, L + 530, T + 40);
    // This id is shared with the free space line, and 4161 and 4162 also recur below, so a lookup
    // by controlId alone can match several controls.
    m_pCapacityLine = AddControl<QLabel>(QString(), 4163, L + 355, T + 45, L + 530, T + 65);
    m_pFreeSpaceLine = AddControl<QLabel>(QString(), 4163, L + 355, T + 70, L + 530, T + 90);
    m_pSongGroup = AddControl<QGroupBox>(QStringLiteral("曲情報"), 4161, L + 550, T + 2, L + 770, B - 2);
    m_pSelectedCountLine = AddControl<QLabel>(kSelectedCountCaption, 4162, L + 560, T + 30, L + 760, T + 50);
    m_pSelectedSizeLine = AddControl<QLabel>(kSelectedSizeCaption, 4162, L + 560, T + 60, L + 760, T + 80);

    // A volume label is shown as it is, never as markup.
    for (QLabel* line : {m_pDeviceLabelLine, m_pCapacityLine, m_pFreeSpaceLine, m_pSelectedCountLine,
                         m_pSelectedSizeLine}) {
        line->setTextFormat(Qt::PlainText);
        line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    m_pSourceButtons = new QButtonGroup(this);
    m_pSourceButtons->addButton(m_pDeviceRadio);
    m_pSourceButtons->addButton(m_pFolderRadio);

    UpdateDeviceTexts();
    (m_locator.IsFound() == 1 ? m_pDeviceRadio : m_pFolderRadio)->setChecked(true);

    // The first choice was checked before the signal is connected, so the tab stops need this one
    // direct call; later changes arrive through buttonToggled.
    OrderSourceTabStops();
    connect(m_pSourceButtons, &QButtonGroup::buttonToggled, this, [this] { OrderSourceTabStops(); });
    // Enter presses the button that has the focus, as Space does.
    for (QPushButton* button : {m_pSearchButton, m_pBackupButton, m_pBrowseButton})
        button->setAutoDefault(true);
    connect(m_pSearchButton, &QPushButton::clicked, this, &CControlPane::OnSearchButton);
    connect(m_pBackupButton, &QPushButton::clicked, this, &CControlPane::OnBackupButton);
    connect(m_pBrowseButton, &QPushButton::clicked, this, &CControlPane::OnBrowseButton);
    // A folder typed, or Enter in its box, is a folder to search, as one
    // picked is; Enter there is then "検索開始".
    connect(m_pFolderEdit, &QLineEdit::textEdited, this, [this] { m_pFolderRadio->setChecked(true); });
    connect(m_pFolderEdit, &QLineEdit::returnPressed, this, [this] {
        m_pFolderRadio->setChecked(true);
        OnSearchButton();
    });
}

// Formats what the locator found last and does not look for the device itself, so Locate has to
// run first.
void CControlPane::UpdateDeviceTexts()
{
    m_pDeviceLabelLine->setText(QString::fromStdString(FormatDeviceLabelLine(m_locator)));
    m_pCapacityLine->setText(QString::fromStdString(FormatCapacityLine(m_locator)));
    m_pFreeSpaceLine->setText(QString::fromStdString(FormatFreeSpaceLine(m_locator)));
}

// Writes both lines from the current totals, for example 3 of 120 songs after the caption.
// Clearing the flag first turns a redraw still queued by AdjustSelection into a no-op, as its work
// is done here.
void CControlPane::UpdateSongTexts()
{
    m_bSongTextsPending = false;
    m_pSelectedCountLine->setText(
        QStringLiteral("%1 %2 / %3").arg(kSelectedCountCaption).arg(m_selectedCount).arg(m_songCount));
    m_pSelectedSizeLine->setText(QStringLiteral("%1 %2 / %3 MB")
                                     .arg(kSelectedSizeCaption)
                                     .arg(ToMegabytes(m_selectedSize))
                                     .arg(ToMegabytes(m_totalSize)));
}

// Asks for confirmation, settles the root by the chosen source, and posts it. Each early return
// leaves m_searchRoot as the previous search set it, so a refused or failed start does not disturb
// a later backup.
void CControlPane::OnSearchButton()
{
    if (UserPrompts().ShowMessage(this, QStringLiteral("検索を開始しますか？"), QStringLiteral("検索開始"),
                                  PromptButtons::YesNo, PromptIcon::None) != PromptAnswer::Yes)
        return;

    if (IsDeviceSearch() != 1) {
        const std::string text = m_pFolderEdit->text().toStdString();
        if (text.empty()) {
            UserPrompts().ShowMessage(this, QStringLiteral("ドライブまたはフォルダを指定してください。"),
                                      QStringLiteral("フォルダの指定"), PromptButtons::Ok, PromptIcon::Warning);
            return;
        }
        // A mistyped folder would only give an empty list.
        if (!QFileInfo(m_pFolderEdit->text()).isDir()) {
            UserPrompts().ShowMessage(this, QStringLiteral("指定したフォルダが見つかりません。"),
                                      QStringLiteral("フォルダの指定"), PromptButtons::Ok, PromptIcon::Warning);
            return;
        }
        m_searchRoot = CutAtCharBoundary(text, kMaxRootBytes);
        // The message carries the address of the member, so the root is stored before posting; a
        // local string would be gone once this handler returned. The leading 0 marks a folder
        // search, 1 a device search.
        PostAppMessage<StartSearchMessage>(parentWidget(), {0, &m_searchRoot});
        return;
    }

    // Looks again on every search, because the device may have been plugged in or removed since
    // the pane was built.
    const int32_t found = m_locator.Locate();
    // The texts change before the warning, so the box never stands over stale facts.
    UpdateDeviceTexts();
    if (found != 1) {
        UserPrompts().ShowMessage(
            this, QStringLiteral("iPodが見つかりませんでした。\nドライブを指定して、検索しなおしてください。"),
            QString::fromUtf8(kDeviceNotFound), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    m_searchRoot = m_locator.GetMusicPath();
    PostAppMessage<StartSearchMessage>(parentWidget(), {1, &m_searchRoot});
}

// Fills the settings dialog from the remembered choices and the current selection, then copies the
// accepted values into a request for the parent. Cancelling posts nothing.
void CControlPane::OnBackupButton()
{
    if (m_selectedCount == 0) {
        UserPrompts().ShowMessage(this, QStringLiteral("曲を選択してから、 [バックアップ] ボタンを押してください。"),
                                  QString(), PromptButtons::Ok, PromptIcon::None);
        return;
    }
    // The last backup's choices, else these: titles for an iPod's coded
    // file names, and the playlists written when there are some.
    BackupChoices defaults;
    // Follows the radio as it stands now: 1 for the device, 0 for a folder. It matters only as a
    // default for LoadBackupChoices.
    defaults.nameByTitle = IsDeviceSearch();
    defaults.playlists = 1;
    const BackupChoices kept = LoadBackupChoices(defaults);
    CBackupSettingsDlg settings(window());
    settings.m_bNameByTitle = kept.nameByTitle;
    settings.m_bOverwrite = kept.overwrite;
    settings.m_bSameFolder = kept.sameFolder;
    // Never playlists this search did not find.
    settings.m_bPlaylists = m_bPlaylistsFound && kept.playlists == 1 ? 1 : 0;
    settings.m_bVerify = kept.verify;
    settings.m_strTemplate = kept.pathTemplate;
    // The root of the last search started, which can differ from the text now in the folder box.
    settings.m_strSearchRoot = m_searchRoot;
    settings.m_nSelectedSize = m_selectedSize;
    settings.m_strDestination = kept.destination;
    // Calling an empty std::function throws, so with no callback set the dialog gets a null song
    // and category 0.
    const BackupExample example = m_backupExample ? m_backupExample() : BackupExample{};
    settings.m_pExampleSong = example.song;
    settings.m_nCategory = example.category;
    if (settings.DoModal() != QDialog::Accepted)
        return;
    auto request = std::make_unique<BackupRequest>();
    request->nameByTitle = settings.m_bNameByTitle;
    request->songCount = m_selectedCount;
    request->totalSize = m_selectedSize;
    request->overwrite = settings.m_bOverwrite;
    request->destination = settings.m_strDestination;
    request->sameFolder = settings.m_bSameFolder;
    request->playlists = settings.m_bPlaylists;
    request->verify = settings.m_bVerify;
    // The box took only a template that reads.
    if (!settings.m_strTemplate.empty())
        request->pathTemplate.Parse(settings.m_strTemplate);
    // Ownership moves into the message, leaving request empty; nothing may use it after this line.
    PostAppMessage<StartBackupMessage>(parentWidget(), {std::move(request)});
}

// Filling the box from code does not raise textEdited, so restoring a folder leaves the source
// alone. Only a given device value changes it; without one, the choice made at construction stays.
void CControlPane::ShowSource(std::optional<bool> device, const std::string& folder)
{
    if (!folder.empty())
        m_pFolderEdit->setText(QString::fromStdString(folder));
    if (device)
        (*device ? m_pDeviceRadio : m_pFolderRadio)->setChecked(true);
}

void CControlPane::OnBrowseButton()
{
    const std::optional<QString> folder = UserPrompts().PickFolder(
        this, QStringLiteral("検索するフォルダを指定してください。"), PickerStartFolder(m_pFolderEdit->text()));
    if (!folder)
        return;
    // A cancelled picker has already returned, keeping text and source. Since setText does not
    // raise textEdited, the source must be switched separately.
    m_pFolderEdit->setText(*folder);
    // A folder picked is a folder to search.
    m_pFolderRadio->setChecked(true);
}

// Replaces all four numbers instead of adding to them, and redraws at once without waiting for the
// event loop.
int32_t CControlPane::SetSearchTotals(int32_t songCount, uint64_t totalSize, int32_t selectedCount,
                                      uint64_t selectedSize)
{
    m_songCount = songCount;
    m_totalSize = totalSize;
    m_selectedCount = selectedCount;
    m_selectedSize = selectedSize;
    UpdateSongTexts();
    return 1;
}

void CControlPane::ClearSearchTotals()
{
    m_songCount = 0;
    m_totalSize = 0;
    m_selectedCount = 0;
    m_selectedSize = 0;
    m_bPlaylistsFound = false;
    // If the selection changes again before the old queued redraw runs, a second one is queued;
    // the first to run draws the new totals and the other finds the flag cleared.
    m_bSongTextsPending = false;
    m_pSelectedCountLine->setText(kSelectedCountCaption);
    m_pSelectedSizeLine->setText(kSelectedSizeCaption);
}

// A row may stand for one song or a group: selecting 12 songs of 60000000 bytes adds 12 and
// 60000000, with bytes being the sum and not the size per song.
int32_t CControlPane::AdjustSelection(int32_t selected, uint64_t bytes, int32_t count)
{
    if (selected == 1) {
        m_selectedCount += count;
        m_selectedSize += bytes;
    } else {
        m_selectedCount -= count;
        // The size is unsigned and would wrap below 0, so a deselection must pass the same bytes
        // and count that its selection added.
        m_selectedSize -= bytes;
    }
    // Selecting every row calls this once per row: redraw once, after the run.
    if (!m_bSongTextsPending) {
        m_bSongTextsPending = true;
        // A redraw still queued when the totals are cleared is dropped.
        QMetaObject::invokeMethod(
            this, [this] { if (m_bSongTextsPending) UpdateSongTexts(); }, Qt::QueuedConnection);
    }
    return 1;
}

// Lists both radios although Tab stops at just the checked one; the focus policies do the
// skipping, so this order holds for either source.
QList<QWidget*> CControlPane::TabStops() const
{
    return {m_pSearchButton, m_pBackupButton, m_pDeviceRadio, m_pFolderRadio, m_pFolderEdit, m_pBrowseButton};
}

void CControlPane::OrderSourceTabStops()
{
    // Tab stops at the chosen source only, as in any group of radios.
    for (QRadioButton* radio : {m_pDeviceRadio, m_pFolderRadio})
        radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

// Reads the radio at this moment, so after a search the answer can change while m_searchRoot still
// names the old source.
int32_t CControlPane::IsDeviceSearch() const
{
    return m_pDeviceRadio->isChecked() ? 1 : 0;
}
