#include "readers/sfz/SfzText.h"

#include "library/LibraryPath.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace nusk::import
{

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isSpace(char c)
{
    return isBlank(c) || c == '\n';
}

bool isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Opcode names may hold a $NAME that a #define fills in (amplitude_oncc$VOL).
bool isNameChar(char c)
{
    return isWordChar(c) || c == '$';
}

// A piece of untrusted text for a message: short, on one line.
juce::String excerpt(const std::string& text)
{
    const auto shown = sfzExcerpt(text);
    return "\"" + juce::String::fromUTF8(shown.data(), static_cast<int>(shown.size())) + "\"";
}

struct Source
{
    juce::File file;
    std::string text;
    std::size_t pos = 0;
    int line = 1;

    Place place() const { return {file, line}; }
    bool startsWith(const char* word) const
    {
        return text.compare(pos, std::strlen(word), word) == 0;
    }
    bool atComment(std::size_t at) const
    {
        return at + 1 < text.size() && text[at] == '/' &&
               (text[at + 1] == '/' || text[at + 1] == '*');
    }
};

class TextReader
{
public:
    TextReader(const juce::File& topFile, const juce::File& libraryRoot,
               const std::function<void(const SfzToken&)>& tokenSink, juce::StringArray& notesOut)
        : top(topFile), root(libraryRoot), sink(tokenSink), notes(notesOut)
    {
    }

    void read() { readFile(top, {top, 0}, 0); }

private:
    const juce::File top;
    const juce::File root;
    const std::function<void(const SfzToken&)>& sink;
    juce::StringArray& notes;

    std::map<std::string, std::string> defines;
    std::vector<juce::File> open; // the files being read, outermost first
    juce::int64 bytesRead = 0;
    int includeCount = 0;

    void readFile(const juce::File& file, const Place& from, int depth)
    {
        Source source;
        source.file = file;
        source.text = load(file, from);
        open.push_back(file);
        lex(source, depth);
        open.pop_back();
    }

    std::string load(const juce::File& file, const Place& from)
    {
        const auto size = file.getSize();
        if (size > SfzTextLimits::fileBytes)
            throw SourceError(from, file.getFileName() + " holds " + juce::String(size) +
                                        " bytes; an SFZ text may hold at most " +
                                        juce::String(SfzTextLimits::fileBytes) + " bytes");
        bytesRead += size;
        if (bytesRead > SfzTextLimits::totalBytes)
            throw SourceError(from, "the SFZ text with its includes grows past " +
                                        juce::String(SfzTextLimits::totalBytes) + " bytes");
        juce::MemoryBlock bytes;
        if (file.isDirectory() || !file.loadFileAsData(bytes))
            throw SourceError(from, file.getFullPathName() + " cannot be read");
        if (static_cast<juce::int64>(bytes.getSize()) > SfzTextLimits::fileBytes)
            throw SourceError(from, file.getFileName() + " grew while it was read");

        std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
        if (text.rfind("\xff\xfe", 0) == 0 || text.rfind("\xfe\xff", 0) == 0)
            throw SourceError({file, 1}, "the file is UTF-16 text; SFZ is read as UTF-8");
        if (text.rfind("\xef\xbb\xbf", 0) == 0)
            text.erase(0, 3);
        if (const auto nul = text.find('\0'); nul != std::string::npos)
            throw SourceError(
                {file,
                 1 + static_cast<int>(std::count(
                         text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n'))},
                "the file holds binary data, not SFZ text");
        if (!juce::CharPointer_UTF8::isValidString(text.data(), static_cast<int>(text.size())))
        {
            text = fromLatin1(text);
            notes.add(file.getFileName() + " is not UTF-8 text; it was read as Latin-1.");
        }
        return withNewlines(text);
    }

    static std::string fromLatin1(const std::string& text)
    {
        std::string utf8;
        utf8.reserve(text.size() * 2);
        for (const auto byte : text)
        {
            const auto c = static_cast<unsigned char>(byte);
            if (c < 0x80)
                utf8 += static_cast<char>(c);
            else
            {
                utf8 += static_cast<char>(0xc0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
        return utf8;
    }

    // CRLF and old CR-only line ends become \n, so that lines count the same everywhere.
    static std::string withNewlines(const std::string& text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '\r')
                out += text[i];
            else if (i + 1 >= text.size() || text[i + 1] != '\n')
                out += '\n';
        }
        return out;
    }

    void lex(Source& s, int depth)
    {
        const auto& t = s.text;
        while (s.pos < t.size())
        {
            const char c = t[s.pos];
            if (c == '\n')
            {
                ++s.line;
                ++s.pos;
            }
            else if (isBlank(c))
                ++s.pos;
            else if (s.atComment(s.pos))
                skipComment(s);
            else if (c == '<')
                header(s);
            else if (c == '#')
                directive(s, depth);
            else if (c == '=')
                throw SourceError(s.place(), "'=' without an opcode name before it");
            else
                word(s);
        }
    }

    void skipComment(Source& s)
    {
        if (s.text[s.pos + 1] == '/')
        {
            s.pos = std::min(s.text.find('\n', s.pos), s.text.size());
            return;
        }
        const auto close = s.text.find("*/", s.pos + 2);
        if (close == std::string::npos)
            throw SourceError(s.place(), "a /* comment is never closed with */");
        s.line +=
            static_cast<int>(std::count(s.text.begin() + static_cast<std::ptrdiff_t>(s.pos),
                                        s.text.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
        s.pos = close + 2;
    }

    void header(Source& s)
    {
        const auto close = s.text.find_first_of(">\n", s.pos + 1);
        const auto end = close == std::string::npos ? s.text.size() : close;
        const auto name = s.text.substr(s.pos + 1, end - s.pos - 1);
        if (close == std::string::npos || s.text[close] != '>')
            throw SourceError(s.place(), "header " + excerpt("<" + name) + " is not closed with >");
        if (name.empty() || name.size() > SfzTextLimits::nameLength ||
            !std::all_of(name.begin(), name.end(), isWordChar))
            throw SourceError(s.place(), excerpt("<" + name + ">") + " is not a header");
        emit({SfzToken::Kind::header, name, {}, s.place()});
        s.pos = close + 1;
    }

    void directive(Source& s, int depth)
    {
        const auto at = s.place();
        auto end = s.pos + 1;
        while (end < s.text.size() && isWordChar(s.text[end]))
            ++end;
        const auto word = s.text.substr(s.pos, end - s.pos);
        s.pos = end;
        skipBlanks(s);
        if (word == "#define")
            define(s, at);
        else if (word == "#include")
            include(s, at, depth);
        else
            throw SourceError(at, "unknown directive " + excerpt(word) +
                                      " (SFZ knows #define and #include)");
    }

    void skipBlanks(Source& s)
    {
        while (s.pos < s.text.size() && isBlank(s.text[s.pos]))
            ++s.pos;
    }

    void define(Source& s, const Place& at)
    {
        const auto& t = s.text;
        auto end = s.pos + 1;
        while (end < t.size() && isWordChar(t[end]))
            ++end;
        if (s.pos >= t.size() || t[s.pos] != '$' || end == s.pos + 1)
            throw SourceError(at, "#define needs a $NAME and a value");
        auto name = t.substr(s.pos, end - s.pos);
        if (name.size() > SfzTextLimits::nameLength)
            throw SourceError(at, "#define name " + excerpt(name) + " is too long");
        s.pos = end;
        skipBlanks(s);
        auto valueEnd = s.pos;
        while (valueEnd < t.size() && !isSpace(t[valueEnd]) && !s.atComment(valueEnd))
            ++valueEnd;
        if (valueEnd == s.pos)
            throw SourceError(at, "#define " + juce::String(name) + " has no value");
        auto value = substitute(t.substr(s.pos, valueEnd - s.pos), at);
        s.pos = valueEnd;
        // A later #define of the same name holds for the text after it.
        defines[std::move(name)] = std::move(value);
    }

    void include(Source& s, const Place& at, int depth)
    {
        const auto& t = s.text;
        if (s.pos >= t.size() || t[s.pos] != '"')
            throw SourceError(at, "#include needs a file name in double quotes");
        const auto close = t.find_first_of("\"\n", s.pos + 1);
        if (close == std::string::npos || t[close] != '"')
            throw SourceError(at, "the file name after #include is not closed with \"");
        const auto written = substitute(t.substr(s.pos + 1, close - s.pos - 1), at);
        s.pos = close + 1;
        if (written.empty())
            throw SourceError(at, "#include names no file");
        if (depth + 1 >= SfzTextLimits::includeDepth)
            throw SourceError(at, "#include " + excerpt(written) + " nests deeper than " +
                                      juce::String(SfzTextLimits::includeDepth) + " files");
        if (++includeCount > SfzTextLimits::includes)
            throw SourceError(at, "more than " + juce::String(SfzTextLimits::includes) +
                                      " #include lines are read");

        const auto file = findInclude(written, at);
        if (std::find(open.begin(), open.end(), file) != open.end())
            throw SourceError(at, "#include " + excerpt(written) + " makes a loop: " +
                                      file.getFileName() + " is already being read");
        readFile(file, at, depth + 1);
    }

    // Beside the top file, as the format resolves every include; then beside the including file,
    // where libraries made for players that read it so keep theirs.
    juce::File findInclude(const std::string& written, const Place& at) const
    {
        const auto path = juce::String::fromUTF8(written.data(), static_cast<int>(written.size()));
        juce::String refusal;
        for (const auto& folder : {top.getParentDirectory(), at.file.getParentDirectory()})
        {
            const auto found = resolveInsideLibrary(path, folder, root);
            if (found.file.existsAsFile())
                return found.file;
            if (refusal.isEmpty())
                refusal = found.problem;
        }
        if (refusal.isNotEmpty())
            throw SourceError(at, "#include " + excerpt(written) + " " + refusal + " (" +
                                      libraryOptionHint + ")");
        throw SourceError(at, "#include " + excerpt(written) + ": no such file beside " +
                                  at.file.getFileName() + " or " + top.getFileName());
    }

    void word(Source& s)
    {
        const auto& t = s.text;
        const auto start = s.pos;
        const auto at = s.place();
        auto end = start;
        while (end < t.size() && isNameChar(t[end]))
            ++end;
        if (end > start && end < t.size() && t[end] == '=')
        {
            auto name = substitute(t.substr(start, end - start), at);
            if (name.size() > SfzTextLimits::nameLength)
                throw SourceError(at, "opcode name " + excerpt(name) + " is too long");
            if (!std::all_of(name.begin(), name.end(), isNameChar))
                throw SourceError(at, "opcode name " + excerpt(name) +
                                          " holds more than letters, digits and _");
            s.pos = end + 1;
            const auto valueEnd = takesText(name) ? textEnd(s) : wordEnd(s, s.pos);
            auto value = trimmed(t.substr(s.pos, valueEnd - s.pos));
            s.pos = valueEnd;
            emit({SfzToken::Kind::opcode, std::move(name), substitute(value, at), at});
            return;
        }
        end = wordEnd(s, start);
        s.pos = std::max(end, start + 1);
        // Only shown in a note: the start says enough.
        emit({SfzToken::Kind::stray, {}, sfzExcerpt(t.substr(start, s.pos - start)), at});
    }

    // File names and labels hold spaces: such a value runs to the next opcode on its line.
    static bool takesText(const std::string& name)
    {
        return name == "sample" || name == "default_path" || name == "image" ||
               name.find("label") != std::string::npos;
    }

    static std::size_t wordEnd(const Source& s, std::size_t from)
    {
        auto end = from;
        while (end < s.text.size() && !isSpace(s.text[end]) && s.text[end] != '<' &&
               !s.atComment(end))
            ++end;
        return end;
    }

    static std::size_t textEnd(const Source& s)
    {
        const auto& t = s.text;
        auto end = s.pos;
        while (end < t.size() && t[end] != '\n' && t[end] != '<' && !s.atComment(end))
        {
            if (isBlank(t[end]) && startsOpcodeOrDirective(t, end + 1))
                break;
            ++end;
        }
        return end;
    }

    // Looks only past one blank: the scan visits the last blank before a word anyway, and looking
    // further from every blank of a long run would take time that grows with its square.
    static bool startsOpcodeOrDirective(const std::string& t, std::size_t at)
    {
        if (t.compare(at, 7, "#define") == 0 || t.compare(at, 8, "#include") == 0)
            return true;
        auto end = at;
        while (end < t.size() && isNameChar(t[end]))
            ++end;
        return end > at && end < t.size() && t[end] == '=';
    }

    static std::string trimmed(const std::string& text)
    {
        const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
        const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
        return first < last ? std::string(first, last) : std::string();
    }

    // Each $NAME takes the longest defined name that starts there; the text a name brings is not
    // searched again, so definitions cannot expand without end.
    std::string substitute(const std::string& text, const Place& at) const
    {
        if (defines.empty() || text.find('$') == std::string::npos)
            return text;
        std::string out;
        for (std::size_t i = 0; i < text.size();)
        {
            if (text[i] == '$')
            {
                auto end = i + 1;
                while (end < text.size() && end - i <= SfzTextLimits::nameLength &&
                       isWordChar(text[end]))
                    ++end;
                bool replaced = false;
                for (auto last = end; last > i + 1 && !replaced; --last)
                    if (const auto found = defines.find(text.substr(i, last - i));
                        found != defines.end())
                    {
                        out += found->second;
                        i = last;
                        replaced = true;
                    }
                if (out.size() > SfzTextLimits::valueLength)
                    throw SourceError(at, "a value grows past " +
                                              juce::String(SfzTextLimits::valueLength) +
                                              " characters through #define names");
                if (replaced)
                    continue;
            }
            out += text[i++];
        }
        return out;
    }

    void emit(const SfzToken& token)
    {
        if (token.value.size() > SfzTextLimits::valueLength)
            throw SourceError(token.place,
                              "the value of " + juce::String(token.name) + " is longer than " +
                                  juce::String(SfzTextLimits::valueLength) + " characters");
        sink(token);
    }
};

} // namespace

std::string sfzExcerpt(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    auto cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return text.substr(0, cut) + "...";
}

void readSfzText(const juce::File& top, const juce::File& libraryRoot,
                 const std::function<void(const SfzToken&)>& sink, juce::StringArray& notes)
{
    TextReader(top, libraryRoot, sink, notes).read();
}

} // namespace nusk::import
