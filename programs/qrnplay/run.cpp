#include <variant>

#include "programs/qrnplay/compare_command.h"
#include "programs/qrnplay/live.h"
#include "programs/qrnplay/qrnplay.h"

// The whole of qrnplay: each request to the part that carries it out. The renders and the
// parsing stand apart (qrnplay.cpp) for the page, which has no device and no comparison.
namespace s3m2qrn {

QrnplayRun run_request(const QrnplayRequest& request, const QrnplayStreams& streams) {
    struct Runner {
        const QrnplayStreams& streams;
        QrnplayRun operator()(const QrnplayRun& answer) const { return answer; }
        QrnplayRun operator()(const RenderRequest& r) const {
            return run_render(r, streams.progress);
        }
        QrnplayRun operator()(const LiveOptions& r) const {
            return {run_live(r, streams.out, streams.err), "", ""};
        }
        QrnplayRun operator()(const CompareRequest& r) const {
            return run_compare(r, streams.progress);
        }
    };
    return std::visit(Runner{streams}, request);
}

QrnplayRun run_qrnplay(const std::vector<std::string>& args, const std::string& version,
                       std::FILE* progress) {
    return run_request(parse_qrnplay(args, version), {progress});
}

}  // namespace s3m2qrn
