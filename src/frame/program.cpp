#include "frame/program.h"

#include <csignal>
#include <string>
#include <vector>

#include "frame/exit_path.h"
#include "frame/help.h"
#include "frame/run.h"
#include "model/catalog.h"
#include "model/output.h"
#include "platform/memory.h"

namespace keldrun {

void runProgram(int argc, char** argv) {
    prepareHeap();

    // A batch file may run us under a file size limit (ulimit -f). A write
    // beyond it must fail like a full disk, with errorlevel 6 and no temporary
    // file left, instead of ending the process halfway through a rewrite.
    std::signal(SIGXFSZ, SIG_IGN);

    // One run, one context; it lives until the process ends (the exit path
    // gives back what it holds).
    RunContext& context = *new RunContext;

    // The banner waits in the pending log text until the log file opens. The
    // catalogue is compiled in, so making it usable cannot fail here (the exit
    // path keeps code 99 for it all the same).
    output(LevelError, "KELDRUN Version " + versionText());
    printScreen("\n");

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    context.command = parseCommandLine(arguments, context.run);
    if (context.command.screenMask) setScreenMask(*context.command.screenMask);
    for (const std::string& rejection : context.command.rejections)
        output(LevelError, rejection);

    // A rejected or empty command line and help requests take no lock and read
    // no file.
    if (context.command.commandLineError) {
        showHelp(0);
        terminate(context, context.command.commandLineError);
    }
    if (context.command.commandBits == 0) context.run.helpRequested = true;
    if (context.run.helpRequested) {
        showHelp(context.command.commandBits);
        terminate(context, 0);
    }
    runSequence(context);
}

}  // namespace keldrun
