#include "backup/ui/CBackupSettingsDlg.h"

#include "backup/BackupRecords.h"
#include "backup/CopyPreview.h"
#include "backup/DestinationCheck.h"
#include "backup/DestinationSpace.h"
#include "platform/Megabytes.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/UserPrompts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

// In dialog units: how far the options added below the playlists' box
// (verify, then the naming template and its example) push the buttons and
// the box's foot down.
constexpr int kAddedHeight = 67;
// A fault in the template is told as a fault of the box it was typed in.
constexpr std::string_view kTemplateSubject = "ファイル名の形式";

// Places a control at its dialog-unit box. The fonts here can draw a
// Japanese text wider than the layout allowed for; the box then grows to
// the right rather than cutting the text.
void Place(QWidget* control, const DialogUnits& units, int x, int y, int width, int height)
{
    QRect box = units.Rect(x, y, width, height);
    box.setWidth(std::max(box.width(), control->sizeHint().width()));
    control->setGeometry(box);
}

QPushButton* AddButton(QWidget* parent, const DialogUnits& units, int id, const char* text, int x, int y)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setProperty("controlId", id);
    button->setGeometry(units.Rect(x, y, 50, 14));
    return button;
}

QCheckBox* AddCheckBox(QWidget* parent, const DialogUnits& units, int id, const char* text, int x, int y, int width)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setProperty("controlId", id);
    Place(box, units, x, y, width, 10);
    return box;
}

int32_t Flag(const QCheckBox* box)
{
    return box->isChecked() ? 1 : 0;
}

// 0 when a file can be made in folder, else why not (an errno value). An
// unnamed file is made and dropped at once, so nothing is left behind; a
// file system without unnamed files is asked for write permission instead.
int WhyNotWritable(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// The folder's path, then the system's reason, on a line below text.
QString WithReason(const char* text, const QString& folder, const std::string& reason)
{
    return QString::fromUtf8(text) + u'\n' + folder + QStringLiteral(" (") + QString::fromStdString(reason) + u')';
}

void Warn(QWidget* owner, const QString& text)
{
    UserPrompts().ShowMessage(owner, text, QString::fromUtf8("バックアップ先の指定"), PromptButtons::Ok,
                              PromptIcon::Warning);
}

} // namespace

CBackupSettingsDlg::CBackupSettingsDlg(QWidget* owner) : QDialog(owner)
{
    setFont(DialogFont(8));
    const DialogUnits units(font());
    setWindowTitle(QString::fromUtf8("バックアップの設定"));
    setFixedSize(units.X(282), units.Y(158 + kAddedHeight));

    // Created in the template's order, which is also the tab order.
    QPushButton* ok = AddButton(this, units, 1, "OK", 84, 136 + kAddedHeight);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CBackupSettingsDlg::OnOK);
    QPushButton* cancel = AddButton(this, units, 2, "キャンセル", 145, 136 + kAddedHeight);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* destinationCaption = new QLabel(QString::fromUtf8("バックアップ先 :"), this);
    Place(destinationCaption, units, 19, 16, 47, 8);

    m_pDestination = new QLineEdit(this);
    // The caption names its box to screen readers.
    destinationCaption->setBuddy(m_pDestination);
    m_pDestination->setProperty("controlId", 1002);
    // A line edit stops at 32767 characters unless told otherwise; the
    // destination has no limit of its own.
    m_pDestination->setMaxLength(std::numeric_limits<int>::max());
    m_pDestination->setGeometry(units.Rect(25, 31, 184, 14));

    QPushButton* browse = AddButton(this, units, 1003, "参照...", 214, 30);
    connect(browse, &QPushButton::clicked, this, &CBackupSettingsDlg::OnBrowse);

    m_pSameFolder = AddCheckBox(this, units, 1004, "同じフォルダにバックアップする", 37, 58, 109);
    m_pNameByTitle = AddCheckBox(this, units, 1008, "曲名でファイルを作成する", 37, 77, 143);
    m_pOverwrite = AddCheckBox(this, units, 1009, "同じ曲が存在する場合は、上書きする", 37, 109, 148);
    // What overwriting may touch, in the user's words: the rule that keeps every byte.
    m_pOverwrite->setToolTip(QString::fromUtf8("この曲の前のコピーを新しくします (iPod でタグが変わった曲も)。"
                                               "コピーの後にあなたが変更したファイルや、ほかの曲のファイルは"
                                               "上書きせず、番号を付けた名前にコピーします。"));
    m_pPlaylists = AddCheckBox(this, units, 1010, "プレイリストを書き出す (M3U8)", 37, 122, 148);

    auto* note = new QLabel(QString::fromUtf8("iPodからバックアップする場合は、チェックすることを推奨します。"), this);
    // Too long for one line here: it wraps into the two its box has room for.
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setGeometry(units.Rect(58, 92, 204, 17));

    m_pVerify = AddCheckBox(this, units, 1011, "コピー後に確認する", 37, 135, 148);

    auto* templateCaption = new QLabel(QString::fromUtf8("ファイル名の形式 :"), this);
    Place(templateCaption, units, 19, 152, 66, 8);
    m_pTemplate = new QLineEdit(this);
    templateCaption->setBuddy(m_pTemplate);
    m_pTemplate->setProperty("controlId", 1012);
    m_pTemplate->setGeometry(units.Rect(25, 167, 184, 14));
    // The path the example song gets: one line, cut in the middle when
    // long, whole as a tooltip.
    m_pExample = new QLabel(this);
    m_pExample->setProperty("controlId", 1013);
    m_pExample->setTextFormat(Qt::PlainText);
    m_pExample->setGeometry(units.Rect(25, 186, 237, 8));

    connect(m_pTemplate, &QLineEdit::textChanged, this, &CBackupSettingsDlg::UpdateExample);
    for (QCheckBox* box : {m_pSameFolder, m_pNameByTitle})
        connect(box, &QCheckBox::toggled, this, &CBackupSettingsDlg::UpdateExample);
}

int CBackupSettingsDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CBackupSettingsDlg::OnInitDialog()
{
    m_pSameFolder->setChecked(m_bSameFolder == 1);
    m_pNameByTitle->setChecked(m_bNameByTitle == 1);
    m_pOverwrite->setChecked(m_bOverwrite == 1);
    m_pPlaylists->setChecked(m_bPlaylists == 1);
    m_pVerify->setChecked(m_bVerify == 1);
    m_pTemplate->setText(QString::fromStdString(m_strTemplate));
    UpdateExample();
    m_pDestination->setText(QString::fromStdString(m_strDestination));
    m_pDestination->selectAll();
    // A user (or a script) can type the destination and press Enter at once.
    m_pDestination->setFocus();
}

void CBackupSettingsDlg::UpdateExample()
{
    // The command line refuses these with a template; here they wait, as
    // they were, until the template is gone.
    const std::string shape = m_pTemplate->text().toStdString();
    m_pSameFolder->setEnabled(shape.empty());
    m_pNameByTitle->setEnabled(shape.empty());

    BackupRequest naming;
    naming.category = m_nCategory;
    naming.sameFolder = Flag(m_pSameFolder);
    naming.nameByTitle = Flag(m_pNameByTitle);
    QString line;
    if (const std::string error = shape.empty() ? "" : naming.pathTemplate.Parse(shape, kTemplateSubject); !error.empty())
        line = QString::fromStdString(error);
    else if (m_pExampleSong != nullptr)
        line = QString::fromUtf8("例 : ")
               + QString::fromStdString(FirstCopyPath(naming, *m_pExampleSong, NameRules::Posix));
    m_pExample->setText(m_pExample->fontMetrics().elidedText(line, Qt::ElideMiddle, m_pExample->width()));
    // A tag such as "<b>" reads as typed, never as markup.
    m_pExample->setToolTip(Qt::mightBeRichText(line) ? Qt::convertFromPlainText(line, Qt::WhiteSpacePre) : line);
}

void CBackupSettingsDlg::OnOK()
{
    // Checked before the destination, which may be made on the way.
    const std::string shape = m_pTemplate->text().toStdString();
    if (!shape.empty()) {
        PathTemplate parsed;
        if (const std::string error = parsed.Parse(shape, kTemplateSubject); !error.empty()) {
            UserPrompts().ShowMessage(this, QString::fromStdString(error), QString::fromUtf8("バックアップの設定"),
                                      PromptButtons::Ok, PromptIcon::Warning);
            m_pTemplate->setFocus();
            return;
        }
    }
    const QString destination = m_pDestination->text();
    if (destination.isEmpty()) {
        UserPrompts().ShowMessage(this, QString::fromUtf8("フォルダを指定してください。"),
                                  QString::fromUtf8("バックアップ先の指定"), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    // Copies made into the searched folder land among the songs they come
    // from, and with overwrite on can replace them; made on the iPod being
    // backed up, they fill the very device being rescued.
    const std::string chosen = destination.toStdString();
    const DestinationClash clash =
        m_strSearchRoot.empty() ? DestinationClash::None : CheckDestination(m_strSearchRoot, chosen);
    if (clash != DestinationClash::None) {
        UserPrompts().ShowMessage(this,
                                  QString::fromUtf8(clash == DestinationClash::SearchedFolder
                                                        ? "バックアップ先が検索したフォルダと同じです。\n別のフォルダを指定してください。"
                                                        : "バックアップ先がバックアップするiPodの中にあります。\n別のフォルダを指定してください。"),
                                  QString::fromUtf8("バックアップ先の指定"), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    // A mistyped destination would fail every song: a missing folder is
    // made only when the user says so.
    if (!QFileInfo(destination).isDir()) {
        if (QFileInfo::exists(destination)) {
            UserPrompts().ShowMessage(this, QString::fromUtf8("バックアップ先がフォルダではありません。"),
                                      QString::fromUtf8("バックアップ先の指定"), PromptButtons::Ok, PromptIcon::Warning);
            return;
        }
        if (UserPrompts().ShowMessage(this,
                                      QString::fromUtf8("バックアップ先のフォルダがありません。\n作成しますか？"),
                                      QString::fromUtf8("バックアップ先の指定"), PromptButtons::YesNo,
                                      PromptIcon::None) != PromptAnswer::Yes) {
            // Back to the folder text, to be mended.
            m_pDestination->setFocus();
            return;
        }
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(chosen), error);
        if (error || !QFileInfo(destination).isDir()) {
            Warn(this, WithReason("バックアップ先のフォルダを作成できませんでした。", destination,
                                  error ? error.message() : std::strerror(ENOTDIR)));
            m_pDestination->setFocus();
            return;
        }
    }
    // A folder that takes no file would fail every song.
    if (const int error = WhyNotWritable(chosen); error != 0) {
        Warn(this, WithReason("バックアップ先のフォルダに書き込めません。", destination, std::strerror(error)));
        m_pDestination->setFocus();
        return;
    }
    if (!SpaceAgreed(chosen)) {
        m_pDestination->setFocus();
        return;
    }
    m_strDestination = chosen;
    m_bSameFolder = Flag(m_pSameFolder);
    m_bNameByTitle = Flag(m_pNameByTitle);
    m_bOverwrite = Flag(m_pOverwrite);
    m_bPlaylists = Flag(m_pPlaylists);
    m_bVerify = Flag(m_pVerify);
    m_strTemplate = shape;
    accept();
}

bool CBackupSettingsDlg::SpaceAgreed(const std::string& destination)
{
    // Copies that would not fit stop the run at the first that finds the
    // disk full; songs already there are not copied again, so it may
    // still fit, and the user decides.
    const std::optional<DestinationSpace> space = SpaceFor(destination, m_nSelectedSize);
    if (!space || !space->Short())
        return true;
    const QString text = QString::fromUtf8("コピー先の空き容量が足りません (必要 : %1 MB / 空き : %2 MB)。\n"
                                           "コピー先にすでにある曲はコピーしないので、足りることもあります。\n"
                                           "このまま始めますか？")
                             .arg(ToMegabytes(space->needed))
                             .arg(ToMegabytes(space->free));
    return UserPrompts().ShowMessage(this, text, QString::fromUtf8("バックアップ先の指定"), PromptButtons::YesNo,
                                     PromptIcon::Warning) == PromptAnswer::Yes;
}

void CBackupSettingsDlg::OnBrowse()
{
    if (const std::optional<QString> folder = UserPrompts().PickFolder(
            this, QString::fromUtf8("検索するフォルダを指定してください。"), PickerStartFolder(m_pDestination->text())))
        m_pDestination->setText(*folder);
}
