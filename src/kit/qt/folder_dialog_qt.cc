#include "kit/folder_dialog.h"

#include <QApplication>
#include <QFileDialog>

#include "kit/window.h"

namespace vlm::kit {

void ShowFolderDialog(Window* owner, const std::string& title,
                      std::function<void(bool picked, const std::string& path)> result) {
  // No Qt parent: a disabled owner would disable the dialog with it.
  auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title));
  dialog->setObjectName("FolderDialog");
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  std::weak_ptr<bool> ownerAlive = owner ? owner->GetWeakFlag() : std::weak_ptr<bool>();
  bool hadOwner = owner != nullptr;
  auto deliver = [ownerAlive, hadOwner, result](bool picked, const std::string& path) {
    if (hadOwner && ownerAlive.expired()) return;
    if (result) result(picked, path);
  };
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                   [deliver](const QString& path) { deliver(true, path.toStdString()); });
  QObject::connect(dialog, &QFileDialog::rejected, dialog, [deliver]() { deliver(false, {}); });
  dialog->open();
}

namespace {

QFileDialog* OpenFolderPicker() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "FolderDialog" && w->isVisible()) return static_cast<QFileDialog*>(w);
  return nullptr;
}

}  // namespace

bool FolderDialogOpen() { return OpenFolderPicker() != nullptr; }

void AnswerFolderDialog(bool picked, const std::string& path) {
  QFileDialog* picker = OpenFolderPicker();
  if (!picker) return;
  if (!picked) {
    picker->reject();
    return;
  }
  // The choice as the picker reports it, without its own resolving of the text field
  // against whatever folder it happens to show.
  emit picker->fileSelected(QString::fromStdString(path));
  static_cast<QDialog*>(picker)->done(QDialog::Accepted);
}

}  // namespace vlm::kit
