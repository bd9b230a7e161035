/*
 * Resolves a button's title, colours and pictures for the current control state, hands them to
 * three subviews and lays those out. Setters for per-state values store the value and run
 * updateAppearance(), which looks up what the state shows and then asks for layout; the inset
 * setters only ask for layout. layoutSubviews() works from what the subviews already hold, so
 * appearance has to be updated before it. The subviews can be inserted only once a shared_ptr owns
 * the button, which is why several entry points call installSubviews() first.
 */
#include "platform/ui/Button.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace platform::ui {

namespace {

// The picture with its opaque parts covered by the colour (source-atop).
ImageRef tinted(const Image& image, const Color& color) {
    return Image::draw(image.size(), image.scale(), false, [&](GraphicsContext& context) {
        const Rect rect(Point{}, image.size());
        context.drawImage(image, rect);
        // Set after the picture is drawn: the fill needs its pixels underneath to be confined to
        // them, and the transparent surroundings stay clear.
        context.setBlendMode(BlendMode::SourceAtop);
        context.fillRect(rect, color);
    });
}

// Redraws the picture at its own size and scale; the alpha has to be set before the draw to affect
// it.
ImageRef faded(const Image& image, double alpha) {
    return Image::draw(image.size(), image.scale(), false, [&](GraphicsContext& context) {
        context.setAlpha(alpha);
        context.drawImage(image, Rect(Point{}, image.size()));
    });
}

// Gives a redrawn picture the cap insets of its original, so that a stretchable background keeps
// its stretching while darkened or dimmed. A null picture passes through.
ImageRef withCaps(ImageRef adjusted, const Image& original) {
    if (!adjusted || original.capInsets().isZero()) return adjusted;
    return adjusted->stretchable(original.capInsets());
}

}  // namespace

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(Rect(), type); }

// Configures the subviews but does not insert them, as no shared_ptr owns the button yet. A system
// button shows its states through title colours, and adjusted() leaves its pictures alone; a
// custom one starts with just a normal colour.
Button::Button(const Rect& frame, ButtonType type)
    : Control(frame),
      type_(type),
      backgroundView_(std::make_shared<ImageView>()),
      imageView_(std::make_shared<ImageView>()),
      titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    imageView_->setContentMode(ContentMode::Center);
    if (type_ == ButtonType::System) {
        titleColors_[ControlStates::Normal] = Color::tint();
        titleColors_[ControlStates::Highlighted] = Color::tint().withAlpha(0.2);
        titleColors_[ControlStates::Disabled] = Color::white(0.56);
    } else {
        titleColors_[ControlStates::Normal] = Color::white();
    }
}

void Button::installSubviews() {
    // Does nothing once the background has this button as its superview, or while no shared_ptr
    // owns the button. The first test also ends the recursion, since updateAppearance() below
    // calls back into this method.
    if (backgroundView_->superview().get() == this || weak_from_this().expired()) return;
    // Back to front: background, image, title.
    insertSubview(backgroundView_, 0);
    insertSubview(imageView_, 1);
    insertSubview(titleLabel_, 2);
    // Values set before the subviews could be inserted are applied again here.
    updateAppearance();
}

const std::shared_ptr<Label>& Button::titleLabel() {
    installSubviews();
    return titleLabel_;
}

const std::shared_ptr<ImageView>& Button::imageView() {
    installSubviews();
    return imageView_;
}

// Tries the exact state, then selected if that bit is set among others, then normal. With values
// for normal and selected, a selected and disabled button gets the selected one. Empty when not
// even normal has a value.
template <class T>
std::optional<T> Button::lookup(const std::map<ControlState, T>& values, ControlState state) {
    if (auto it = values.find(state); it != values.end()) return it->second;
    // Highlighted while selected falls back to selected before normal.
    if ((state & ControlStates::Selected) && state != ControlStates::Selected) {
        if (auto it = values.find(ControlStates::Selected); it != values.end()) return it->second;
    }
    if (auto it = values.find(ControlStates::Normal); it != values.end()) return it->second;
    return std::nullopt;
}

// No title removes the state's entry, so the fallback in lookup() applies again. An empty string
// is stored as a value of its own and shows a blank title instead of the normal one.
void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title) {
        titles_[state] = *title;
    } else {
        titles_.erase(state);
    }
    updateAppearance();
}

std::optional<std::string> Button::titleForState(ControlState state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    updateAppearance();
}

std::optional<Color> Button::titleColorForState(ControlState state) const { return lookup(titleColors_, state); }

void Button::setTitleShadowColor(std::optional<Color> color, ControlState state) {
    if (color) {
        titleShadowColors_[state] = *color;
    } else {
        titleShadowColors_.erase(state);
    }
    updateAppearance();
}

std::optional<Color> Button::titleShadowColorForState(ControlState state) const {
    return lookup(titleShadowColors_, state);
}

// A null image removes the entry instead of storing null, which lookup() would otherwise find and
// return in place of the fallback.
void Button::setImage(ImageRef image, ControlState state) {
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    updateAppearance();
}

ImageRef Button::imageForState(ControlState state) const { return lookup(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(ImageRef image, ControlState state) {
    if (image) {
        backgroundImages_[state] = std::move(image);
    } else {
        backgroundImages_.erase(state);
    }
    updateAppearance();
}

ImageRef Button::backgroundImageForState(ControlState state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    contentInsets_ = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts) {
    adjustsWhenHighlighted_ = adjusts;
    updateAppearance();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
    adjustsWhenDisabled_ = adjusts;
    updateAppearance();
}

// The base class goes first, because updateAppearance() reads state() to choose what to show. The
// selected and highlighted setters keep the same order.
void Button::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    updateAppearance();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    updateAppearance();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    updateAppearance();
}

// Only custom buttons have their pictures altered. Disabled is tested before highlighted, so a
// button in both states is dimmed, and darkened only if dimming is switched off. The second
// argument is the state whose own picture is in use, or normal when the picture came from a
// fallback.
ImageRef Button::adjusted(const ImageRef& image, ControlState stateWithOwnImage) const {
    if (!image || type_ != ButtonType::Custom) return image;
    const ControlState current = state();
    // A picture set for this very state is shown as it is.
    if (stateWithOwnImage == current && current != ControlStates::Normal) return image;
    if ((current & ControlStates::Disabled) && adjustsWhenDisabled_) return withCaps(faded(*image, 0.5), *image);
    if ((current & ControlStates::Highlighted) && adjustsWhenHighlighted_) {
        return withCaps(tinted(*image, Color::rgba(0, 0, 0, 0.3)), *image);
    }
    return image;
}

void Button::updateAppearance() {
    installSubviews();
    const ControlState current = state();
    titleLabel_->setText(currentTitle().value_or(""));
    titleLabel_->setTextColor(titleColorForState(current).value_or(Color::white()));
    titleLabel_->setShadowColor(titleShadowColorForState(current));
    // Asks for an exact entry, not for what lookup() found. A selected and highlighted button with
    // a picture for selected alone shows that picture, yet counts as normal here and so is still
    // darkened.
    const ControlState imageState = images_.count(current) ? current : ControlStates::Normal;
    const ControlState backgroundState = backgroundImages_.count(current) ? current : ControlStates::Normal;
    // Adjusted pictures are made once per state change, not per frame.
    imageView_->setImage(adjusted(currentImage(), imageState));
    backgroundView_->setImage(adjusted(currentBackgroundImage(), backgroundState));
    setNeedsLayout();
}

// Ignores the size offered. Image and title widths add up and the taller one sets the height; then
// come the content insets. A 20 by 20 image, a title measuring 50.3 by 17.9 and insets of 10 left
// and right give 91 by 20. The title and image insets do not count, as they only shift things
// within the result.
Size Button::sizeThatFits(Size) const {
    Size content{0, 0};
    const ImageRef image = currentImage();
    if (image) content = image->size();
    const auto title = currentTitle();
    if (title && !title->empty()) {
        TextStyle style = titleLabel_->textStyle();
        style.numberOfLines = 1;
        const Size text = measureText(*title, style, 0);
        // Rounded up so that a fractional measurement does not leave the title less room than its
        // text needs.
        content.width += std::ceil(text.width);
        content.height = std::max(content.height, std::ceil(text.height));
    }
    content.width += contentInsets_.left + contentInsets_.right;
    content.height += contentInsets_.top + contentInsets_.bottom;
    // The background's size is a minimum for the whole button, so it is compared after the insets
    // are added.
    if (const ImageRef background = currentBackgroundImage()) {
        content.width = std::max(content.width, background->size().width);
        content.height = std::max(content.height, background->size().height);
    }
    return content;
}

void Button::layoutSubviews() {
    installSubviews();
    const Rect b = bounds();
    backgroundView_->setFrame(b);
    const Rect content = insetRect(b, contentInsets_);
    Size imageSize = imageView_->image() ? imageView_->image()->size() : Size{};
    Size titleSize{0, 0};
    if (!titleLabel_->text().empty()) {
        TextStyle style = titleLabel_->textStyle();
        const Size text = measureText(titleLabel_->text(), style, 0);
        titleSize = {std::ceil(text.width), std::ceil(text.height)};
    }
    // The title gets what the image leaves of the width.
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.size.width - imageSize.width));
    titleSize.height = std::min(titleSize.height, content.size.height);
    const double total = imageSize.width + titleSize.width;
    // Image and title are placed as one block: 70 wide in 100 starts 15 in. Alignments other than
    // left and right keep this centred position.
    double x = content.origin.x + (content.size.width - total) / 2;
    if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Left) x = content.origin.x;
    if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Right) x = content.maxX() - total;
    Rect imageFrame(x, content.origin.y + (content.size.height - imageSize.height) / 2, imageSize.width,
                    imageSize.height);
    Rect titleFrame(x + imageSize.width, content.origin.y + (content.size.height - titleSize.height) / 2,
                    titleSize.width, titleSize.height);
    // The insets move the image within its place, keeping its size, as on
    // the phone: centred in what they leave of the place.
    const Rect imageArea = insetRect(imageFrame, imageInsets_);
    // Centring halves a one-sided inset: 10 on the left alone moves the image 5 to the right,
    // while 10 on the left and -10 on the right move it the full 10.
    imageView_->setFrame(Rect(imageArea.origin.x + (imageArea.size.width - imageFrame.size.width) / 2,
                              imageArea.origin.y + (imageArea.size.height - imageFrame.size.height) / 2,
                              imageFrame.size.width, imageFrame.size.height));
    // Unlike the image, the title takes the inset rectangle as its frame, so a left inset of 10
    // alone also makes it 10 narrower.
    titleLabel_->setFrame(insetRect(titleFrame, titleInsets_));
}

}  // namespace platform::ui
