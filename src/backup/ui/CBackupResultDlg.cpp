#include "backup/ui/CBackupResultDlg.h"

#include "backup/BackupTexts.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/StaticText.h"
#include "platform/Megabytes.h"
#include "songs/CSongInfo.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>

namespace {

// A tip that Qt would take for markup (a file named "<b>...") is escaped so
// that it still reads as typed.
QString PlainTip(const std::string& tip)
{
    const QString text = QString::fromStdString(tip);
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

// The whole path and, on a line of its own, why.
std::string PathAndReason(const std::string& path, const std::string& reason)
{
    return reason.empty() ? path : path + "\n" + reason;
}

// What a line's prefix says, without its closing " : ".
std::string Said(const char* prefix)
{
    std::string said = prefix;
    while (!said.empty() && (said.back() == ' ' || said.back() == ':'))
        said.pop_back();
    return said;
}

constexpr int kPathRole = Qt::UserRole;
constexpr int kReasonRole = Qt::UserRole + 1;

// In dialog units: the gap a stop line keeps to the failures' box below it,
// and the step from one count's line to the next.
constexpr int kStopGap = 4;
constexpr int kCountStep = 17;

} // namespace

CBackupResultDlg::CBackupResultDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("バックアップの結果"));
    setFont(DialogFont(8));
    const DialogUnits units(font());
    setFixedSize(units.X(274), units.Y(340));

    // Made first so that the controls drawn inside them lie on top.
    auto* failures = new QGroupBox(QStringLiteral("コピー失敗"), this);
    failures->setGeometry(units.Rect(16, 70, 243, 120));
    m_pFailureBox = failures;
    auto* notices = new QGroupBox(QStringLiteral("その他のお知らせ"), this);
    notices->setGeometry(units.Rect(16, 196, 243, 72));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setProperty("controlId", 1);
    ok->setGeometry(units.Rect(113, 318, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    AddStaticText(this, units.Rect(17, 15, 38, 8), QStringLiteral("コピー先 :"));
    // The caption stays as it is; the folder beside it says where
    // the copies went (cut in the middle when long, whole as a tooltip).
    m_pDestinationText = AddStaticText(this, units.Rect(56, 15, 200, 8), QString());
    m_pDestinationText->setProperty("controlId", 1010);
    m_pDestinationText->setTextFormat(Qt::PlainText);
    // Under the others, only after a run that read its copies back.
    m_pVerifiedCaption = AddStaticText(this, units.Rect(35, 49 + kCountStep, 91, 8),
                                       QStringLiteral("コピー後に確認した曲数 :"));
    m_pVerifiedCaption->hide();
    const QLabel* captions[] = {
        AddStaticText(this, units.Rect(35, 32, 83, 8), QStringLiteral("コピーした曲数(サイズ)   :")),
        AddStaticText(this, units.Rect(35, 49, 91, 8), QStringLiteral("コピー先に存在した曲数 :")),
        m_pVerifiedCaption,
        AddStaticText(this, units.Rect(35, 87, 92, 8), QStringLiteral("コピーに失敗した曲数     :  ")),
    };
    m_pCopiedText = AddStaticText(this, units.Rect(126, 32, 71, 8), QString());
    m_pCopiedText->setProperty("controlId", 1011);
    m_pPresentText = AddStaticText(this, units.Rect(126, 49, 72, 8), QString());
    m_pPresentText->setProperty("controlId", 1012);
    m_pFailedText = AddStaticText(this, units.Rect(126, 87, 88, 8), QString());
    m_pFailedText->setProperty("controlId", 1013);
    m_pVerifiedText = AddStaticText(this, units.Rect(126, 49 + kCountStep, 72, 8), QString());
    m_pVerifiedText->setProperty("controlId", 1023);
    m_pVerifiedText->hide();

    // A caption drawn wider than its box would run into its count; the counts
    // then move right together, keeping one column clear of every caption.
    int column = m_pCopiedText->x();
    for (const QLabel* caption : captions)
        column = std::max(column,
                          caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()) + units.X(4));
    for (QLabel* count : {m_pCopiedText, m_pPresentText, m_pVerifiedText, m_pFailedText})
        count->move(column, count->y());

    // Under the counts, only after a run that ended early; as high as its
    // lines once it has them.
    m_pStopText = AddStaticText(this, units.Rect(35, 66, 224, 8), QString());
    m_pStopText->setProperty("controlId", 1021);
    m_pStopText->setTextFormat(Qt::PlainText);
    m_pStopText->setWordWrap(true);
    m_pStopText->hide();

    m_pFailureList = new QListWidget(this);
    m_pFailureList->setProperty("controlId", 1014);
    m_pFailureList->setGeometry(units.Rect(21, 104, 232, 78));
    // A sorted list box; long paths scroll sideways rather than being cut.
    m_pFailureList->setSortingEnabled(true);
    // In the order the run met them, each kind together.
    m_pNoticeList = new QListWidget(this);
    m_pNoticeList->setProperty("controlId", 1022);
    m_pNoticeList->setGeometry(units.Rect(21, 209, 232, 52));
    for (QListWidget* list : {m_pFailureList, m_pNoticeList}) {
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->installEventFilter(this);
        connect(list, &QListWidget::currentItemChanged, this, [this, list] { ShowDetail(list); });
    }

    // The highlighted line's path and reason, for the keyboard and for
    // copying a part of them.
    m_pDetail = new QPlainTextEdit(this);
    m_pDetail->setGeometry(units.Rect(16, 274, 243, 36));
    m_pDetail->setReadOnly(true);
    m_pDetail->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_pDetail->setTabChangesFocus(true);

    setTabOrder(m_pFailureList, m_pNoticeList);
    setTabOrder(m_pNoticeList, m_pDetail);
    setTabOrder(m_pDetail, ok);
}

void CBackupResultDlg::AddLine(QListWidget* list, const QString& text, const std::string& path,
                               const std::string& reason, const QString& tip)
{
    auto* line = new QListWidgetItem(text);
    line->setToolTip(tip);
    line->setData(kPathRole, QString::fromStdString(path));
    line->setData(kReasonRole, QString::fromStdString(reason));
    // Sorted into place as it is added (the failures), its tip with it.
    list->addItem(line);
}

void CBackupResultDlg::ShowDetail(const QListWidget* list)
{
    const QListWidgetItem* line = list->currentItem();
    if (line == nullptr) {
        m_pDetail->clear();
        return;
    }
    m_pDetail->setPlainText(QString::fromStdString(PathAndReason(line->data(kPathRole).toString().toStdString(),
                                                                 line->data(kReasonRole).toString().toStdString())));
}

void CBackupResultDlg::CopySelectedLines(const QListWidget* list)
{
    QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty() && list->currentItem() != nullptr)
        selected.append(list->currentItem());
    std::sort(selected.begin(), selected.end(),
              [list](QListWidgetItem* a, QListWidgetItem* b) { return list->row(a) < list->row(b); });
    QString text;
    for (const QListWidgetItem* line : selected)
        text += line->data(kPathRole).toString() + u'\t' + line->data(kReasonRole).toString() + u'\n';
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

bool CBackupResultDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pFailureList || watched == m_pNoticeList) {
        const auto* list = static_cast<QListWidget*>(watched);
        if (event->type() == QEvent::FocusIn)
            ShowDetail(list);
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            CopySelectedLines(list);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int CBackupResultDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CBackupResultDlg::OnInitDialog()
{
    const QString destination = QString::fromStdString(m_strDestination);
    m_pDestinationText->setText(
        m_pDestinationText->fontMetrics().elidedText(destination, Qt::ElideMiddle, m_pDestinationText->width()));
    m_pDestinationText->setToolTip(destination);
    // The size in MB from the whole 64-bit total.
    SetStaticText(m_pCopiedText, QStringLiteral("%1 ( %2MB )")
                                     .arg(QString::number(m_pResult->copied),
                                          QString::number(ToMegabytes(m_pResult->copiedSize))));
    SetStaticText(m_pPresentText, QString::number(m_pResult->present));
    SetStaticText(m_pFailedText, QString::number(m_pResult->failed));
    for (const BackupFailure& failure : m_pResult->failures) {
        if (failure.song == nullptr)
            continue;
        const std::string& path = failure.song->GetFilePath();
        AddLine(m_pFailureList, QString::fromStdString(FormatFailureLine(*failure.song)), path, failure.reason,
                PlainTip(PathAndReason(path, failure.reason)));
    }
    AddNotices();
    if (m_bVerify == 1)
        ShowVerified();
    if (m_pResult->stopped || !m_pResult->stopReason.empty())
        ShowStop();
    // An empty list is no keyboard stop; the detail box starts with the
    // first failure, else the first notice.
    for (QListWidget* list : {m_pNoticeList, m_pFailureList}) {
        list->setFocusPolicy(list->count() > 0 ? Qt::StrongFocus : Qt::NoFocus);
        if (list->count() > 0)
            list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    }
}

void CBackupResultDlg::AddNotices()
{
    // A repaired copy (counted as copied, its tip the song), a copy under a
    // fallback name (its tip the path it would have had), a changed copy
    // kept (its tip the song's new copy), a copy under the song's earlier
    // tags (counted as present), and why the catalogue could not be used.
    for (const BackupRepair& repair : m_pResult->repairs)
        AddLine(m_pNoticeList, QString::fromStdString(kRepairedLine + repair.copy), repair.copy, Said(kRepairedLine),
                PlainTip(repair.song->GetFilePath()));
    for (const BackupRenamed& renamed : m_pResult->renamed)
        AddLine(m_pNoticeList, QString::fromStdString(kRenamedLine + renamed.copy), renamed.copy, Said(kRenamedLine),
                PlainTip(renamed.wanted));
    for (const BackupChanged& changed : m_pResult->changedCopies) {
        const std::string reason =
            changed.newCopy.empty() ? Said(kChangedLine)
                                    : Said(kChangedLine) + " (" + kChangedNewCopy + changed.newCopy + ")";
        AddLine(m_pNoticeList, QString::fromStdString(FormatChangedLine(changed)), changed.copy, reason,
                PlainTip(changed.newCopy.empty() ? changed.copy : changed.newCopy));
    }
    for (const std::string& path : m_pResult->outdatedCopies)
        AddLine(m_pNoticeList, QString::fromStdString(kOutdatedLine + path), path, Said(kOutdatedLine),
                PlainTip(path));
    if (!m_pResult->catalogueProblem.empty())
        AddLine(m_pNoticeList, QString::fromStdString(m_pResult->catalogueProblem), m_strDestination,
                m_pResult->catalogueProblem, PlainTip(m_pResult->catalogueProblem));
}

void CBackupResultDlg::ShowVerified()
{
    SetStaticText(m_pVerifiedText, QString::number(m_pResult->verified));
    const int top = m_pVerifiedCaption->y();
    const int shift = DialogUnits(font()).Y(kCountStep);
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != m_pVerifiedCaption && control != m_pVerifiedText && control->y() >= top)
            control->move(control->x(), control->y() + shift);
    setFixedSize(width(), height() + shift);
    m_pVerifiedCaption->show();
    m_pVerifiedText->show();
}

void CBackupResultDlg::ShowStop()
{
    m_pStopText->setText(QString::fromStdString(FormatStopLines(m_pResult->stopReason, m_pResult->notTried)));
    m_pStopText->setFixedHeight(m_pStopText->heightForWidth(m_pStopText->width()));
    m_pStopText->show();
    const DialogUnits units(font());
    const int below = m_pStopText->y();
    const int shift = below + m_pStopText->height() + units.Y(kStopGap) - m_pFailureBox->y();
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != m_pStopText && control->y() >= below)
            control->move(control->x(), control->y() + shift);
    setFixedSize(width(), height() + shift);
}
