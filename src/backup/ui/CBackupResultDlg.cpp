#include "backup/ui/CBackupResultDlg.h"

#include "backup/BackupTexts.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/StaticText.h"
#include "platform/Megabytes.h"
#include "songs/CSongInfo.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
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

// The song's whole path and, on a line of its own, why it failed.
QString FailureTip(const CSongInfo& song, const std::string& reason)
{
    return PlainTip(reason.empty() ? song.GetFilePath() : song.GetFilePath() + "\n" + reason);
}

} // namespace

CBackupResultDlg::CBackupResultDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("バックアップの結果"));
    setFont(DialogFont(8));
    const DialogUnits units(font());
    setFixedSize(units.X(274), units.Y(220));

    // Made first so that the controls drawn inside it lie on top.
    auto* failures = new QGroupBox(QStringLiteral("コピー失敗"), this);
    failures->setGeometry(units.Rect(16, 70, 243, 120));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setProperty("controlId", 1);
    ok->setGeometry(units.Rect(113, 199, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    AddStaticText(this, units.Rect(17, 15, 38, 8), QStringLiteral("コピー先 :"));
    // The caption stays as it is; the folder beside it says where
    // the copies went (cut in the middle when long, whole as a tooltip).
    m_pDestinationText = AddStaticText(this, units.Rect(56, 15, 200, 8), QString());
    m_pDestinationText->setProperty("controlId", 1010);
    m_pDestinationText->setTextFormat(Qt::PlainText);
    const QLabel* captions[] = {
        AddStaticText(this, units.Rect(35, 32, 83, 8), QStringLiteral("コピーした曲数(サイズ)   :")),
        AddStaticText(this, units.Rect(35, 49, 91, 8), QStringLiteral("コピー先に存在した曲数 :")),
        AddStaticText(this, units.Rect(35, 87, 92, 8), QStringLiteral("コピーに失敗した曲数     :  ")),
    };
    m_pCopiedText = AddStaticText(this, units.Rect(126, 32, 71, 8), QString());
    m_pCopiedText->setProperty("controlId", 1011);
    m_pPresentText = AddStaticText(this, units.Rect(126, 49, 72, 8), QString());
    m_pPresentText->setProperty("controlId", 1012);
    m_pFailedText = AddStaticText(this, units.Rect(126, 87, 88, 8), QString());
    m_pFailedText->setProperty("controlId", 1013);

    // A caption drawn wider than its box would run into its count; the counts
    // then move right together, keeping one column clear of every caption.
    int column = m_pCopiedText->x();
    for (const QLabel* caption : captions)
        column = std::max(column,
                          caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()) + units.X(4));
    for (QLabel* count : {m_pCopiedText, m_pPresentText, m_pFailedText})
        count->move(column, count->y());

    m_pFailureList = new QListWidget(this);
    m_pFailureList->setProperty("controlId", 1014);
    m_pFailureList->setGeometry(units.Rect(21, 104, 232, 78));
    // A sorted list box; long paths scroll sideways rather than being cut.
    m_pFailureList->setSortingEnabled(true);
    m_pFailureList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
    // The reasons run beside the failures, entry for entry, and may stop
    // short; an empty entry still uses up its reason.
    const std::vector<CSongInfo*>& failures = m_pResult->failures;
    const std::vector<std::string>& reasons = m_pResult->failureReasons;
    for (size_t i = 0; i < failures.size(); ++i) {
        if (failures[i] == nullptr)
            continue;
        auto* line = new QListWidgetItem(QString::fromStdString(FormatFailureLine(*failures[i])));
        line->setToolTip(FailureTip(*failures[i], i < reasons.size() ? reasons[i] : std::string()));
        // Sorted into place as it is added, its tip with it.
        m_pFailureList->addItem(line);
    }
    // What the run did beside copying, each on a line of the same list: a
    // repaired copy (counted as copied), a changed copy kept, and why the
    // catalogue could not be used.
    const auto note = [this](const std::string& text, const std::string& tip) {
        auto* line = new QListWidgetItem(QString::fromStdString(text));
        line->setToolTip(PlainTip(tip));
        m_pFailureList->addItem(line);
    };
    for (size_t i = 0; i < m_pResult->repairs.size() && i < m_pResult->repairedCopies.size(); ++i)
        note(kRepairedLine + m_pResult->repairedCopies[i], m_pResult->repairs[i]->GetFilePath());
    for (const std::string& path : m_pResult->changedCopies)
        note(kChangedLine + path, path);
    if (!m_pResult->catalogueProblem.empty())
        note(m_pResult->catalogueProblem, m_pResult->catalogueProblem);
}
