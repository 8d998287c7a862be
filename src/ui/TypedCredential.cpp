#include "ui/TypedCredential.h"

#include "module/CorvianApp.h"
#include "platform/DialogBase.h"
#include "platform/QtText.h"
#include "res/StringTable.h"
#include "util/CodePage.h"
#include "util/TextUtil.h"

#include <QLineEdit>

namespace {

// A label names its field: "Username:" and "&Old name" name "Username" and
// "Old name".
std::string FieldName(std::string label) {
    std::erase(label, '&');
    // The emptiness test keeps back() valid when a label consists of nothing but colons and
    // spaces. "&New name : " becomes "New name".
    while (!label.empty() && (label.back() == ':' || label.back() == ' '))
        label.pop_back();
    return label;
}

} // namespace

std::string GbkRefusalMessage(const std::string& character, const std::string& label) {
    const std::string format = TheApp().GetStringOr(
        IDS_GBK_REFUSED_IN_FIELD, "The character \"%s\" in \"%s\" cannot be sent to the "
                                  "controller: its code page (GBK) has no such character. Nothing "
                                  "was sent.");
    return FormatWithText(FormatWithText(format, character), FieldName(label));
}

std::string HiddenGbkRefusalMessage(const std::string& label) {
    return FormatWithText(TheApp().GetStringOr(IDS_GBK_REFUSED_HIDDEN_IN_FIELD,
                                               "A character in \"%s\" cannot be sent to the "
                                               "controller: its code page (GBK) has no such "
                                               "character. Nothing was sent."),
                          FieldName(label));
}

std::string TooLongRefusalMessage(const std::string& label) {
    return FormatWithText(TheApp().GetStringOr(IDS_TEXT_TOO_LONG,
                                               "%s: the text is longer than 255 bytes in the "
                                               "controller's code page (GBK) and cannot be "
                                               "sent. Nothing was sent."),
                          FieldName(label));
}

bool TypedTextAsGbk(const CDialogBase& dialog, int controlId, int labelId, std::string& bytes) {
    const auto* edit = dialog.GetControl<QLineEdit>(controlId);
    const QString typed = edit ? edit->text() : QString();
    std::optional<std::string> encoded = QStringToGbk(typed);
    std::string refusal;
    if (!encoded) {
        // A field that hides what is typed keeps it hidden in the message too.
        const bool hidden = edit && edit->echoMode() != QLineEdit::Normal;
        const std::string label = dialog.GetDlgItemText(labelId);
        refusal = hidden ? HiddenGbkRefusalMessage(label)
                         : GbkRefusalMessage(FirstCharacterGbkLacks(typed.toStdString()), label);
    } else if (encoded->size() > kMaxWireTextBytes) {
        // Its length byte would wrap: the controller would get another text.
        refusal = TooLongRefusalMessage(dialog.GetDlgItemText(labelId));
    } else {
        bytes = std::move(*encoded);
        return true;
    }
    dialog.MessageBox(refusal, "ERR", MessageBoxIcon::Error);
    return false;
}
