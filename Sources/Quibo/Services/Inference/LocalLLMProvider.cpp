#include "Services/Inference/LocalLLMProvider.hpp"

#include "Json/JsonCoding.hpp"
#include "PromptEngineering/ModelOutput.hpp"
#include "Text/Text.hpp"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>

namespace quibo {

std::string LocalLLMProvider::identifier() const {
    return LocalModelManager::mainModelID;
}

lumeno::ModelPlan LocalLLMProvider::plan(const lumeno::OptimizationRequest& request,
                                         const lumeno::CancellationToken& cancellation) {
    const std::string prompt = request.modelPrompt();
    // A budget of 0 (a simple-tier revision) reaches the manager as it is: no cap but the
    // context window, so the answer can still close its object.
    const int budget = lumeno::outputTokenBudget(request.tier);
    QFuture<std::string> answer;
    auto start = [&] {
        // The fast model need not be loaded: being on disk is enough, its first generation loads it.
        LocalModelManager* chosen = manager;
        if (request.tier == lumeno::OptimizationTier::moderate && fastManager && fastManager->availableModelRepository())
            chosen = fastManager;
        answer = chosen->generate(prompt, budget, cancellation);
    };
    const bool onManagerThread = QThread::currentThread() == manager->thread();
    if (onManagerThread) start();
    else QMetaObject::invokeMethod(manager, start, Qt::BlockingQueuedConnection);

    if (onManagerThread && !answer.isFinished()) {
        QFutureWatcher<std::string> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(answer);
        if (!answer.isFinished()) loop.exec();
    }
    answer.waitForFinished();
    return planFromAnswer(answer.result());
}

lumeno::ModelPlan LocalLLMProvider::planFromAnswer(std::string_view answer) {
    const auto extraction = lumeno::ModelOutput::extract(answer);
    if (!extraction) throw lumeno::LLMError::invalidResponse("No recoverable JSON object was returned.");
    lumeno::ModelPlan plan;
    try {
        plan = lumeno::decodeModelPlan(extraction->json);
    } catch (const lumeno::DecodingError& error) {
        const std::string& json = extraction->json;
        const std::string excerpt = lumeno::text::length(json) <= 700
                                        ? json
                                        : lumeno::text::prefix(json, 300) + " … " + lumeno::text::suffix(json, 380);
        throw lumeno::LLMError::invalidResponse(std::string(error.what()) + " Response excerpt: " + excerpt);
    }
    plan.recoveryEdits = extraction->edits;
    return plan;
}

}  // namespace quibo
