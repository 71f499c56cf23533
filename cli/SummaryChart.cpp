#include <algorithm>
#include <string_view>

#include "base/OutputFile.h"
#include "base/Stream.h"
#include "Summary.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

// Sizes in pixels. A label is given room by its display width: about 7
// pixels a column at the labels' font size, so 14 for a Chinese character.
constexpr int ChartWidth = 900;
constexpr int Margin = 20;
constexpr int TitleHeight = 50;
constexpr int RowHeight = 28;
constexpr int BarHeight = 18;
constexpr int PixelsPerColumn = 7;
constexpr std::size_t MaxLabelColumns = 44;
constexpr int ValueRoom = 150;  // right of the longest bar, for its count and share
constexpr std::string_view FontFamily = "'WenQuanYi Micro Hei', 'Noto Sans CJK SC', sans-serif";
constexpr std::string_view BarColour = "#3b7dd8";
constexpr std::string_view RestColour = "#9aa5b1";  // the bar of "(others)"

// AText as XML character data or attribute value: UTF-8 repaired, markup
// characters escaped, and control characters, which XML does not allow,
// shown as U+FFFD.
std::string XmlText(std::string_view AText)
{
    std::string Xml;
    for (const char C : RepairedUtf8(AText)) {
        switch (C) {
        case '&':
            Xml += "&amp;";
            break;
        case '<':
            Xml += "&lt;";
            break;
        case '>':
            Xml += "&gt;";
            break;
        case '"':
            Xml += "&quot;";
            break;
        case '\'':
            Xml += "&apos;";
            break;
        default:
            if (static_cast<unsigned char>(C) < 0x20 && C != '\t' && C != '\n' && C != '\r')
                Xml += "\xEF\xBF\xBD";
            else
                Xml += C;
        }
    }
    return Xml;
}

// ALabel cut to at most MaxLabelColumns columns, with "…" where it was cut.
std::string ShortLabel(const std::string& ALabel)
{
    if (DisplayWidth(ALabel) <= MaxLabelColumns)
        return ALabel;
    std::string Label = RepairedUtf8(ALabel);
    while (!Label.empty() && DisplayWidth(Label) > MaxLabelColumns - 1) {
        Label.pop_back();
        while (!Label.empty() && (static_cast<unsigned char>(Label.back()) & 0xC0) == 0x80)
            Label.pop_back();
        if (!Label.empty() && static_cast<unsigned char>(Label.back()) >= 0xC0)
            Label.pop_back();
    }
    return Label + "…";
}

std::string Attribute(std::string_view AName, long long AValue)
{
    std::string Text(" ");
    return Text.append(AName).append("=\"").append(std::to_string(AValue)).append("\"");
}

std::string Bar(const TSummaryRow& ARow, int AIndex, int ALabelWidth, int ABarRoom, std::uint64_t AMostLines)
{
    const int Top = TitleHeight + AIndex * RowHeight;
    const int BarX = Margin + ALabelWidth + 10;
    const long long Length =
        AMostLines == 0 ? 0 : std::max<long long>(ARow.Lines > 0, ARow.Lines * ABarRoom / AMostLines);
    const int TextY = Top + BarHeight / 2 + 5;
    const std::string_view Colour = ARow.Group == "(others)" ? RestColour : BarColour;
    return "<g class=\"bar\">\n"
           "<text class=\"group\" text-anchor=\"end\"" + Attribute("x", Margin + ALabelWidth) + Attribute("y", TextY) +
           ">" + XmlText(ShortLabel(ARow.Group)) + "</text>\n"
           "<rect" + Attribute("x", BarX) + Attribute("y", Top) + Attribute("width", Length) +
           Attribute("height", BarHeight) + " fill=\"" + std::string(Colour) + "\"><title>" + XmlText(ARow.Group) +
           "</title></rect>\n"
           "<text class=\"value\"" + Attribute("x", BarX + Length + 6) + Attribute("y", TextY) + ">" +
           std::to_string(ARow.Lines) + " (" + ShareText(ARow) + "%)</text>\n"
           "</g>\n";
}

}  // namespace

void WriteSummaryChart(const std::string& AFile, const std::string& ATitle, const std::vector<TSummaryRow>& ARows)
{
    std::size_t LabelColumns = 1;
    std::uint64_t MostLines = 0;
    for (const TSummaryRow& Row : ARows) {
        LabelColumns = std::max(LabelColumns, DisplayWidth(ShortLabel(Row.Group)));
        MostLines = std::max(MostLines, Row.Lines);
    }
    const int LabelWidth = static_cast<int>(LabelColumns) * PixelsPerColumn;
    const int BarRoom = ChartWidth - 2 * Margin - LabelWidth - 10 - ValueRoom;
    const int Height = TitleHeight + static_cast<int>(ARows.size()) * RowHeight + Margin;

    std::string Svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\"" +
                      Attribute("width", ChartWidth) + Attribute("height", Height) + " viewBox=\"0 0 " +
                      std::to_string(ChartWidth) + " " + std::to_string(Height) + "\" font-family=\"" +
                      std::string(FontFamily) + "\" font-size=\"13\">\n"
                      "<title>" + XmlText(ATitle) + "</title>\n"
                      "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
                      "<text class=\"title\"" + Attribute("x", Margin) + Attribute("y", 30) +
                      " font-size=\"16\" font-weight=\"bold\">" + XmlText(ATitle) + "</text>\n";
    for (std::size_t I = 0; I < ARows.size(); ++I)
        Svg += Bar(ARows[I], static_cast<int>(I), LabelWidth, BarRoom, MostLines);
    Svg += "</svg>\n";
    WriteOutputFile(AFile, Svg);
}

}  // namespace Tessarune
