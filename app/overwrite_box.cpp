/*
 * Builds the overwrite question as a dialog: a plain-text label with the name and both sizes, an
 * optional "for all" box, and four choice buttons from MakeChoiceButtons, which records the
 * clicked choice in choice_. AskOverwrite runs it modally and turns anything but acceptance into a
 * default answer.
 */
#include "app/overwrite_box.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/choice_buttons.h"
#include "app/shown_text.h"
#include "client/transfer_progress.h"

namespace qftp {
namespace {

constexpr ChoiceButton<OverwriteChoice> kButtons[4] = {
    {OverwriteChoice::kOverwrite, "Overwrite", "OverwriteButton"},
    {OverwriteChoice::kResume, "Resume", "ResumeButton"},
    {OverwriteChoice::kSkip, "Skip", "SkipButton"},
    {OverwriteChoice::kCancel, "Cancel", "CancelButton"},
};

// A missing size shows as "unknown" rather than as zero.
QString Size(const std::optional<uint64_t>& bytes) {
  return bytes ? QString::fromStdString(SizeText(*bytes)) : QStringLiteral("unknown");
}

}  // namespace

TOverwriteBox::TOverwriteBox(const OverwriteQuestion& question, QWidget* parent)
    : QDialog(parent),
      text_(new QLabel(this)),
      forAll_(new QCheckBox(QStringLiteral("for all"), this)),
      several_(question.several) {
  setObjectName(QStringLiteral("OverwriteBox"));
  setWindowTitle(QStringLiteral("File exists"));
  setAccessibleName(windowTitle());
  const QString text =
      QStringLiteral("%1 exists on the destination (%2). The copy has %3.")
          .arg(ShownText(question.name), Size(question.existingSize), Size(question.sourceSize));
  text_->setObjectName(QStringLiteral("OverwriteText"));
  text_->setText(text);
  text_->setWordWrap(true);
  // Plain text, so a file name containing markup characters shows exactly as given.
  text_->setTextFormat(Qt::PlainText);
  setAccessibleDescription(text);
  QHBoxLayout* row = MakeChoiceButtons(*this, kButtons, choice_, buttons_);
  Button(OverwriteChoice::kResume).setEnabled(question.canResume);
  Button(OverwriteChoice::kSkip).setDefault(true);  // Enter keeps the file
  forAll_->setObjectName(QStringLiteral("ForAll"));
  forAll_->setAccessibleName(QStringLiteral("for all"));
  forAll_->setVisible(question.several);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(forAll_);
  layout->addLayout(row);
  setMinimumWidth(380);
}

OverwriteAnswer TOverwriteBox::Answer() const {
  // A checked box counts only when several files are copied, since it is hidden otherwise.
  return {choice_, several_ && forAll_->isChecked()};
}

OverwriteAnswer AskOverwrite(QWidget* parent, const OverwriteQuestion& question) {
  TOverwriteBox box(question, parent);
  // A rejected or closed box yields a default-constructed answer.
  if (box.exec() != QDialog::Accepted) return {};
  return box.Answer();
}

}  // namespace qftp
