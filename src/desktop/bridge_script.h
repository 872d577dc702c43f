// The one entry point our own pages get: window.__VK_IPC__ with invoke, listen,
// unlisten and emit. Injected at document start into the main frame of windows
// that may have the bridge; it installs itself only on pages of our scheme.
#pragma once

namespace desktop {

inline constexpr const char* kBridgeHandlerName = "vk";

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (location.protocol !== 'vostrelk:' || window.__VK_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vk;
  if (!handler) return;
  const listeners = new Map();
  let nextId = 1;
  const invoke = (cmd, args) =>
    handler.postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args })).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  const unlisten = (event, id) => {
    const set = listeners.get(event);
    if (set) set.delete(id);
  };
  const listen = (event, fn) =>
    invoke('plugin:event.listen', { event }).then(() => {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, fn);
      return () => unlisten(event, id);
    });
  const emit = (event, payload) => invoke('plugin:event.emit', { event, payload: payload === undefined ? null : payload });
  const dispatch = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const fn of Array.from(set.values())) {
      try { fn({ event, payload }); } catch (e) { console.error('[ipc] listener of ' + event + ' failed:', e); }
    }
  };
  // Events come in batches, in the order they were sent.
  const dispatchAll = (events) => {
    for (const [event, payload] of events) dispatch(event, payload);
  };
  Object.defineProperty(window, '__VK_IPC__', {
    value: Object.freeze({ invoke, listen, unlisten, emit, dispatch, dispatchAll }),
    writable: false, configurable: false,
  });
})();)JS";

}  // namespace desktop
