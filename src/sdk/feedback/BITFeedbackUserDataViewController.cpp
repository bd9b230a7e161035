/*
 * Collects the user's name and e-mail address in a short table and hands them to the feedback
 * manager. The values are loaded from the manager when the screen appears, follow each edit into
 * name_ and email_, and are written back only by saveAction(). The same check decides whether Save
 * is enabled and whether Return on the last field may save. Manager and delegate are held weakly
 * and looked up at each use; without a manager the form has no rows and the check fails.
 */
#include "sdk/feedback/BITFeedbackUserDataViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sdk/feedback/BITFeedbackManager.h"

using namespace platform::ui;

namespace {

constexpr const char* kInputCell = "InputCell";

// Save and Cancel act on the screen while it lives.
template <typename Screen, typename Call>
BarButtonItem::Action weakAction(const std::shared_ptr<Screen>& screen, Call call) {
    // The button holds this action and the screen's navigation item holds the button, so a strong
    // pointer here would let the screen keep itself alive. After the screen is gone a tap does
    // nothing.
    return [weak = std::weak_ptr<Screen>(screen), call](BarButtonItem&) {
        if (auto s = weak.lock()) call(*s);
    };
}

}  // namespace

BITFeedbackUserDataViewController::BITFeedbackUserDataViewController(TableViewStyle style,
                                                                     std::shared_ptr<BITFeedbackManager> manager)
    : TableViewController(style) {
    setTitle(bit_localizedString("RazereFeedbackUserDataTitle"));
    // The fallback is resolved once, here. Only a weak pointer is stored, so a caller that passes
    // its own manager has to keep it alive while the form is in use.
    if (!manager) manager = BITRazereManager::sharedRazereManager()->feedbackManager();
    manager_ = manager;
}

// With a required name and an optional address, "Ann" and no address passes, while an empty name
// fails whatever the address is. Required items are tested for emptiness only, so a single space
// counts as a name.
bool BITFeedbackUserDataViewController::allRequiredFieldsEntered() const {
    auto manager = manager_.lock();
    if (!manager) return false;
    if (manager->requireUserName() == BITFeedbackUserDataElementRequired && name_.empty()) return false;
    if (manager->requireUserEmail() == BITFeedbackUserDataElementRequired && email_.empty()) return false;
    // A given address must be valid, even when the address is optional.
    if (!email_.empty()) return bit_isValidEmailAddress(email_);
    return true;
}

std::shared_ptr<BarButtonItem> BITFeedbackUserDataViewController::saveButton() {
    return navigationItem()->rightBarButtonItem();
}

void BITFeedbackUserDataViewController::updateSaveButton() {
    // There is no button until viewWillAppear() has made it, hence the null check.
    if (auto save = saveButton()) save->setEnabled(allRequiredFieldsEntered());
}

// Runs on each EditingChanged event, so name_ and the Save button keep up with the typing and
// saveAction() need not read the fields.
void BITFeedbackUserDataViewController::userNameEntered(TextField& field) {
    name_ = field.text();
    updateSaveButton();
}

void BITFeedbackUserDataViewController::userEmailEntered(TextField& field) {
    email_ = field.text();
    updateSaveButton();
}

// Neither the manager nor the typed values are touched here; taking the screen away is left to the
// delegate.
void BITFeedbackUserDataViewController::dismissAction() {
    if (auto delegate = delegate_.lock()) delegate->userDataUpdateCancelled();
}

void BITFeedbackUserDataViewController::saveAction() {
    if (auto manager = manager_.lock()) {
        // An item that is not shown is skipped, so the form cannot overwrite a value the user
        // never saw. A shown optional item is written even when empty, which is how a user clears
        // it.
        if (manager->requireUserName() != BITFeedbackUserDataElementDontShow) manager->setUserName(name_);
        if (manager->requireUserEmail() != BITFeedbackUserDataElementDontShow) manager->setUserEmail(email_);
    }
    // Comes after the setters, so a delegate that reads the manager finds the new values. It is
    // told even if the manager is gone, so the form can still be closed.
    if (auto delegate = delegate_.lock()) delegate->userDataUpdateFinished();
}

void BITFeedbackUserDataViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    tableView()->setScrollEnabled(false);
}

void BITFeedbackUserDataViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    auto& application = Application::sharedApplication();
    // Has to be read before the style is changed below, since viewWillDisappear() puts this value
    // back.
    statusBarStyle_ = application.statusBarStyle();
    auto navigation = navigationController();
    // Without a navigation controller the bar counts as default; any other bar style gets light
    // status bar content.
    const bool defaultBar = !navigation || navigation->navigationBar()->barStyle() == BarStyle::Default;
    application.setStatusBarStyle(defaultBar ? StatusBarStyle::Default : StatusBarStyle::LightContent);

    // The buttons are made here and not in the constructor because shared_from_this() works only
    // once a shared_ptr owns the object.
    auto self = std::static_pointer_cast<BITFeedbackUserDataViewController>(shared_from_this());
    navigationItem()->setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        BarButtonSystemItem::Cancel, weakAction(self, [](BITFeedbackUserDataViewController& s) { s.dismissAction(); })));
    navigationItem()->setRightBarButtonItem(std::make_shared<BarButtonItem>(
        BarButtonSystemItem::Save, weakAction(self, [](BITFeedbackUserDataViewController& s) { s.saveAction(); })));
    if (auto manager = manager_.lock()) {
        // A value held by the manager replaces the one in the form, including one given through
        // setName() or setEmail() beforehand; an unset value leaves the form's own in place.
        if (manager->userName()) name_ = *manager->userName();
        if (manager->userEmail()) email_ = *manager->userEmail();
        // Called on appearing, so a user who then cancels also counts as asked.
        manager->updateDidAskUserData();
    }
    // Must come after both the button and the values are in place; otherwise Save would show the
    // state of an earlier or empty form.
    updateSaveButton();
}

void BITFeedbackUserDataViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    Application::sharedApplication().setStatusBarStyle(statusBarStyle_);
}

// The count has to agree with the row choice in tableViewCellForRowAtIndexPath(): both asked gives
// 2, one hidden gives 1, both hidden gives 0.
long BITFeedbackUserDataViewController::tableViewNumberOfRowsInSection(TableView&, long) {
    auto manager = manager_.lock();
    if (!manager) return 0;
    long rows = 0;
    if (manager->requireUserName() != BITFeedbackUserDataElementDontShow) ++rows;
    if (manager->requireUserEmail() != BITFeedbackUserDataElementDontShow) ++rows;
    return rows;
}

std::optional<std::string> BITFeedbackUserDataViewController::tableViewTitleForFooterInSection(TableView&,
                                                                                               long section) {
    if (section != 0) return std::nullopt;
    return bit_localizedString("RazereFeedbackUserDataDescription");
}

std::shared_ptr<TableViewCell> BITFeedbackUserDataViewController::tableViewCellForRowAtIndexPath(
    TableView& tableView, const IndexPath& indexPath) {
    auto manager = manager_.lock();
    const bool hasNameRow = manager && manager->requireUserName() != BITFeedbackUserDataElementDontShow;
    const bool asksEmail = manager && manager->requireUserEmail() != BITFeedbackUserDataElementDontShow;
    // Row 0 is the name only if the name is asked for. With the name hidden, row 0 is the address,
    // so the row number alone does not tell which field is meant.
    const bool nameRow = hasNameRow && indexPath.row == 0;
    auto cell = tableView.dequeueReusableCellWithIdentifier(kInputCell);
    // The field, its starting text and its handler are set up only when a cell is made; a reused
    // cell keeps them and just gets its label set again.
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kInputCell);
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(Color::white());

        const double width = view()->frame().size.width;
        // The field starts at 110, beside the label, and stops 35 short of the right edge: a width
        // of 320 gives 320 - 110 - 35 = 175, so it spans 110 to 285.
        auto field = std::make_shared<TextField>(Rect(110, 11, width - 110 - 35, 24));
        if (Screen::mainScreen().idiom() != UserInterfaceIdiom::Pad)
            field->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin |
                                       Autoresizing::FlexibleBottomMargin);
        field->setTextColor(Color::black());
        field->setBackgroundColor(Color::white());
        field->setTextAlignment(TextAlignment::Left);
        // The pointer goes to this class first because TextFieldDelegate is a separate base and
        // cannot be reached by a direct static cast from the view controller side.
        field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(
            std::static_pointer_cast<BITFeedbackUserDataViewController>(shared_from_this())));
        // textFieldShouldReturn() finds the following field through this tag, so it has to stay
        // equal to the row.
        field->setTag(indexPath.row);
        field->setEnabled(true);
        // The handlers capture a weak pointer, as the form holds the field through its view and a
        // strong one would close a cycle.
        auto self = std::weak_ptr<BITFeedbackUserDataViewController>(
            std::static_pointer_cast<BITFeedbackUserDataViewController>(shared_from_this()));
        if (nameRow) {
            field->setPlaceholder(bit_localizedString("RazereFeedbackUserDataNamePlaceHolder"));
            field->setText(name_);
            field->setKeyboardType(KeyboardType::Default);
            // The key's label matches what Return does: Next when an address row follows, Done
            // when this is the last field.
            field->setReturnKeyType(asksEmail ? ReturnKeyType::Next : ReturnKeyType::Done);
            field->setAutocapitalizationType(TextAutocapitalizationType::Words);
            field->addTarget(
                this,
                [self](Control& sender, const Event*) {
                    if (auto s = self.lock()) s->userNameEntered(static_cast<TextField&>(sender));
                },
                ControlEvent::EditingChanged);
        } else {
            field->setPlaceholder(bit_localizedString("RazereFeedbackUserDataEmailPlaceholder"));
            field->setText(email_);
            field->setKeyboardType(KeyboardType::EmailAddress);
            field->setReturnKeyType(ReturnKeyType::Done);
            field->setAutocapitalizationType(TextAutocapitalizationType::None);
            field->addTarget(
                this,
                [self](Control& sender, const Event*) {
                    if (auto s = self.lock()) s->userEmailEntered(static_cast<TextField&>(sender));
                },
                ControlEvent::EditingChanged);
        }
        cell->addSubview(field);
        // Picks the form's first field: the name, or the address if there is no name row. It runs
        // after the field has been added to the cell.
        if (nameRow || !hasNameRow) field->becomeFirstResponder();
    }
    cell->textLabel()->setText(bit_localizedString(nameRow ? "RazereFeedbackUserDataName" : "RazereFeedbackUserDataEmail"));
    return cell;
}

// With both rows shown, Return in the name field (tag 0) finds tag 1 and moves there; in the
// address field no tag 2 exists, so it saves if the check passes. If it fails, nothing happens and
// the keyboard stays. The cast ignores a view with that tag that is not a text field.
bool BITFeedbackUserDataViewController::textFieldShouldReturn(TextField& textField) {
    if (auto next = std::dynamic_pointer_cast<TextField>(view()->viewWithTag(textField.tag() + 1))) {
        next->becomeFirstResponder();
    } else if (allRequiredFieldsEntered()) {
        if (textField.isFirstResponder()) textField.resignFirstResponder();
        saveAction();
    }
    return false;
}
