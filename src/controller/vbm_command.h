// VBM_COMMAND: one VBoxManage command line, kept twice: as the text the
// wrapper's logs and trace files show ("VBoxManage -q controlvm \"x\" pause")
// and as the argument vector the tool is started with, without a shell.
//
// Callers build the line from the same pieces the text shows. Literal pieces
// are the wrapper's own: blanks in them separate arguments and double quotes
// group, as a shell would read them. Values are outside text (job fields,
// names, paths, text read back from VirtualBox): each is appended to the
// argument being built exactly as it is, so a blank, a quote or a ";" in a
// value can never end the argument or start a command.
//
//   VBM_COMMAND cmd;
//   cmd.text("modifyvm \"").value(vm_identifier).text("\" --ostype \"").value(os)
//      .text("\" ");
//   // line(): VBoxManage -q modifyvm "<id>" --ostype "<os>"
//   // args(): VBoxManage, -q, modifyvm, <id>, --ostype, <os>
#pragma once

#include <string>
#include <string_view>
#include <vector>

class VBM_COMMAND {
  public:
    // Starts with the tool's name and "-q", as every run does.
    VBM_COMMAND();
    // The same, followed by one literal piece.
    explicit VBM_COMMAND(std::string_view literal);

    // Appends a literal piece of the wrapper's own.
    VBM_COMMAND& text(std::string_view literal);
    // Appends outside text to the argument being built; never splits it.
    VBM_COMMAND& value(std::string_view outside_text);
    // The same for a number, formatted "%d".
    VBM_COMMAND& number(int n);

    // The full command line: "VBoxManage -q " and the pieces.
    const std::string& line() const { return line_; }
    // The argument vector, "VBoxManage" first; an empty quoted pair ("")
    // is an empty argument, trailing blanks add nothing.
    std::vector<std::string> args() const;

  private:
    std::string line_;
    std::vector<std::string> done_;  // arguments already ended by a blank
    std::string word_;               // the argument being built
    bool in_word_ = false;           // word_ has begun (perhaps as "")
    bool in_quotes_ = false;
};
