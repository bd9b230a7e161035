// BITAttributedLabel: a label whose text carries several fonts and colours,
// underlines, a paragraph style, rounded background boxes, strike-out lines and
// tappable links. Links are found by a data detector when a text is set, or
// added with a range; while a finger is down on a link it shows the active-link
// attributes, and when the finger lifts on the same link the delegate hears
// which link was chosen, by the kind of link.
//
// The text is laid out by the kit's TextFramesetter (cached until the text or
// its colour changes) and drawn line by line, the last visible line truncated
// as the line break mode says. Hit testing uses the same text rectangle as
// drawing, so what is drawn and what is touched line up.
//
// Main thread only; rebuilding the framesetters holds the label's own lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/DataDetector.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextFramesetter.h"
#include "sdk/BITOptionalMethods.h"

class BITAttributedLabel;

// Keys of the run decorations this label draws.
inline constexpr const char* kBITBackgroundFillColorAttributeName = "BITBackgroundFillColor";
inline constexpr const char* kBITBackgroundStrokeColorAttributeName = "BITBackgroundStrokeColor";
inline constexpr const char* kBITBackgroundLineWidthAttributeName = "BITBackgroundLineWidth";
inline constexpr const char* kBITBackgroundCornerRadiusAttributeName = "BITBackgroundCornerRadius";
inline constexpr const char* kBITStrikeOutAttributeName = "BITStrikeOutAttribute";

using BITTextCheckingResultRef = std::shared_ptr<const platform::ui::TextCheckingResult>;

// Every method is optional: asked only when respondsToSelector says so.
class BITAttributedLabelDelegate : public virtual BITOptionalMethods {
public:
    static constexpr const char* kDidSelectURL = "attributedLabel:didSelectLinkWithURL:";
    static constexpr const char* kDidSelectAddress = "attributedLabel:didSelectLinkWithAddress:";
    static constexpr const char* kDidSelectPhoneNumber = "attributedLabel:didSelectLinkWithPhoneNumber:";
    static constexpr const char* kDidSelectDate = "attributedLabel:didSelectLinkWithDate:";
    static constexpr const char* kDidSelectDateTimeZone = "attributedLabel:didSelectLinkWithDate:timeZone:duration:";
    static constexpr const char* kDidSelectResult = "attributedLabel:didSelectLinkWithTextCheckingResult:";

    virtual void attributedLabelDidSelectLinkWithURL(BITAttributedLabel&, const std::string&) {}
    virtual void attributedLabelDidSelectLinkWithAddress(BITAttributedLabel&, const std::map<std::string, std::string>&) {}
    virtual void attributedLabelDidSelectLinkWithPhoneNumber(BITAttributedLabel&, const std::string&) {}
    virtual void attributedLabelDidSelectLinkWithDate(BITAttributedLabel&, platform::Date) {}
    virtual void attributedLabelDidSelectLinkWithDateTimeZone(BITAttributedLabel&, platform::Date, const std::string&,
                                                               double) {}
    virtual void attributedLabelDidSelectLinkWithTextCheckingResult(BITAttributedLabel&,
                                                                    const platform::ui::TextCheckingResult&) {}
};

class BITAttributedLabel : public platform::ui::Label {
public:
    enum VerticalAlignment { Center = 0, Top = 1, Bottom = 2 };
    // The data detector type bits of the phone's views.
    static constexpr uint64_t kDataDetectorPhoneNumber = 1, kDataDetectorLink = 2, kDataDetectorAddress = 4,
                              kDataDetectorCalendarEvent = 8, kDataDetectorAll = ~uint64_t(0);

    explicit BITAttributedLabel(const platform::ui::Rect& frame = platform::ui::Rect());
    const char* className() const override { return "BITAttributedLabel"; }

    // A plain text takes the label's own attributes (font, colour, paragraph
    // style); an attributed text is kept as it is. Both detect links anew.
    void setText(const std::string& text);
    void setText(const std::optional<platform::ui::AttributedString>& text);
    using Configure = std::function<platform::ui::AttributedString(platform::ui::AttributedString)>;
    // The text with the label's attributes added over all of it (replacing the
    // same keys), then given to the block.
    void setTextAfterInheritingLabelAttributes(const platform::ui::AttributedString& text, const Configure& block = {});

    const std::optional<platform::ui::AttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(const std::optional<platform::ui::AttributedString>& text);

    int verticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(int alignment);
    std::shared_ptr<BITAttributedLabelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BITAttributedLabelDelegate> delegate) { delegate_ = std::move(delegate); }

    uint64_t dataDetectorTypes() const { return dataDetectorTypes_; }
    // Takes effect at the next setText.
    void setDataDetectorTypes(uint64_t types);
    const std::vector<BITTextCheckingResultRef>& links() const { return links_; }
    void setLinks(std::vector<BITTextCheckingResultRef> links) { links_ = std::move(links); }
    const platform::ui::Attributes& linkAttributes() const { return linkAttributes_; }
    void setLinkAttributes(platform::ui::Attributes attributes) { linkAttributes_ = std::move(attributes); }
    const platform::ui::Attributes& activeLinkAttributes() const { return activeLinkAttributes_; }
    void setActiveLinkAttributes(platform::ui::Attributes attributes) { activeLinkAttributes_ = std::move(attributes); }

    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    // These reach the text through its paragraph style: at the next setText.
    double leading() const { return leading_; }
    void setLeading(double leading) { leading_ = leading; }
    double lineHeightMultiple() const { return lineHeightMultiple_; }
    void setLineHeightMultiple(double multiple) { lineHeightMultiple_ = multiple; }
    double firstLineIndent() const { return firstLineIndent_; }
    void setFirstLineIndent(double indent) { firstLineIndent_ = indent; }
    const platform::ui::EdgeInsets& textInsets() const { return textInsets_; }
    void setTextInsets(const platform::ui::EdgeInsets& insets) { textInsets_ = insets; }

    // Colour changes rebuild the layout (runs that take the colour from the context follow it).
    void setTextColor(const platform::ui::Color& color);
    void setHighlighted(bool highlighted);

    void addLinkWithTextCheckingResult(const BITTextCheckingResultRef& result,
                                       const std::optional<platform::ui::Attributes>& attributes);
    void addLinkWithTextCheckingResult(const BITTextCheckingResultRef& result);
    void addLinkToURL(const std::string& url, platform::ui::CharRange range);
    void addLinkToAddress(const std::map<std::string, std::string>& components, platform::ui::CharRange range);
    void addLinkToPhoneNumber(const std::string& number, platform::ui::CharRange range);
    void addLinkToDate(platform::Date date, platform::ui::CharRange range);
    void addLinkToDate(platform::Date date, const std::string& timeZone, double duration, platform::ui::CharRange range);

    BITTextCheckingResultRef linkAtCharacterIndex(int64_t index) const;
    // A byte index into the text, or kNotFound.
    int64_t characterIndexAtPoint(platform::ui::Point point);
    BITTextCheckingResultRef linkAtPoint(platform::ui::Point point);

    // Layout (the plain label's when there is no attributed text).
    platform::ui::Rect textRectForBounds(const platform::ui::Rect& bounds, int numberOfLines);
    platform::ui::Size sizeThatFits(platform::ui::Size size) const override;
    void drawTextInRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& rect);
    void draw(platform::ui::GraphicsContext& context, const platform::ui::Rect& rect) override;

    // What the last drawing showed, line by line (a truncated line with its token).
    const std::vector<std::string>& drawnLines() const { return drawnLines_; }
    // The rounded boxes the last drawing put behind runs, in the label's coordinates.
    const std::vector<platform::ui::Rect>& drawnBackgroundBoxes() const { return drawnBoxes_; }
    // The strike-out lines of the last drawing: their y in the label's coordinates.
    const std::vector<double>& drawnStrikeLines() const { return drawnStrikes_; }

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    // The cached layout of the rendered text, rebuilt when needed.
    std::shared_ptr<platform::ui::TextFramesetter> framesetter();
    const platform::ui::AttributedString& renderedAttributedText();

private:
    platform::ui::Attributes labelTextAttributes() const;
    void setNeedsFramesetter();
    void setLinkActive(bool active, const BITTextCheckingResultRef& result);
    std::vector<platform::ui::TextCheckingResult> detectedLinksInString(const std::string& text,
                                                                         platform::ui::CharRange range) const;
    platform::ui::Point touchLocation(const platform::ui::TouchSet& touches) const;
    platform::ui::Size suggestedSize(platform::ui::CharRange range, platform::ui::Size constraints) const;
    void drawFramesetter(const platform::ui::TextFramesetter& framesetter, const platform::ui::AttributedString& text,
                         platform::ui::CharRange range, const platform::ui::Rect& rect,
                         platform::ui::GraphicsContext& context, const std::optional<platform::ui::Color>& shadow);
    void drawBackground(const platform::ui::TextFrame& frame, const platform::ui::Rect& rect,
                        platform::ui::GraphicsContext& context);
    void drawStrike(const platform::ui::TextFrame& frame, const platform::ui::Rect& rect,
                    platform::ui::GraphicsContext& context);

    bool needsFramesetter_ = false;
    int verticalAlignment_ = Center;
    std::optional<platform::ui::AttributedString> attributedText_;
    std::optional<platform::ui::AttributedString> inactiveAttributedText_;
    std::optional<platform::ui::AttributedString> renderedAttributedText_;
    std::shared_ptr<platform::ui::TextFramesetter> framesetter_;
    std::shared_ptr<platform::ui::TextFramesetter> highlightFramesetter_;
    std::weak_ptr<BITAttributedLabelDelegate> delegate_;
    uint64_t dataDetectorTypes_ = 0;
    std::optional<platform::ui::DataDetector> dataDetector_;
    std::vector<BITTextCheckingResultRef> links_;
    platform::ui::Attributes linkAttributes_;
    platform::ui::Attributes activeLinkAttributes_;
    double shadowRadius_ = 0;
    double leading_ = 0;
    double lineHeightMultiple_ = 0;
    double firstLineIndent_ = 0;
    BITTextCheckingResultRef activeLink_;
    platform::ui::EdgeInsets textInsets_;
    std::recursive_mutex lock_;

    std::vector<std::string> drawnLines_;
    std::vector<platform::ui::Rect> drawnBoxes_;
    std::vector<double> drawnStrikes_;
};
