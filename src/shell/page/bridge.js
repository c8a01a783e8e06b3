// The page side of the shell: window.quillon, put into every page of the application's own
// scheme before the page's scripts run. Calls travel as JSON text to the native side, which
// answers each one exactly once with {ok, value} or {ok: false, error}.
(function () {
  'use strict';
  if (window.quillon) return;
  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.quillon;
  if (!channel) return;

  var label = typeof window.__quillonWindowLabel === 'string' ? window.__quillonWindowLabel : '';
  var listeners = new Map();
  var nextChannel = 0;
  // Events that came while nothing listened for their name: a page registers its listeners
  // after its own start-up calls, and an event sent during the program's start-up (a refused
  // hot key) must still reach it. The newest few are kept for a short while and go to the
  // first listener for their name.
  var kHeldLimit = 32;
  var kHeldMs = 10000;
  var held = [];

  function dropExpired(now) {
    while (held.length && now - held[0].at > kHeldMs) held.shift();
  }

  function hold(message) {
    var now = Date.now();
    dropExpired(now);
    if (held.length === kHeldLimit) held.shift();
    held.push({event: message.event, payload: message.payload, at: now});
  }

  function takeHeld(event) {
    dropExpired(Date.now());
    var taken = [];
    held = held.filter(function (entry) {
      if (entry.event !== event) return true;
      taken.push(entry.payload);
      return false;
    });
    return taken;
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function post(message) {
    var text;
    try {
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return channel.postMessage(text).then(function (reply) {
      var answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    }, function (error) {
      throw errorText(error);
    });
  }

  function invoke(command, args) {
    if (typeof command !== 'string') return Promise.reject('The command name must be a text');
    return post({kind: 'invoke', command: command, args: args === undefined ? {} : args});
  }

  function shell(operation, args) {
    return post({kind: 'shell', operation: operation, args: args || {}});
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('The handler must be a function');
    var set = listeners.get(event);
    var first = !set;
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    var entry = function (payload) { handler(payload); };
    set.add(entry);
    var waiting = first ? takeHeld(event) : [];
    if (waiting.length) {
      // After listen() has returned, and before any event that comes later.
      queueMicrotask(function () {
        waiting.forEach(function (payload) {
          if (set.has(entry)) deliver(entry, payload);
        });
      });
    }
    return function unlisten() {
      set.delete(entry);
      if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
    };
  }

  function deliver(entry, payload) {
    try {
      entry(payload);
    } catch (error) {
      // One failing listener must not keep the others from hearing the event.
      setTimeout(function () { throw error; });
    }
  }

  function dispatch(message) {
    var set = listeners.get(message.event);
    if (!set) {
      hold(message);
      return;
    }
    Array.from(set).forEach(function (entry) { deliver(entry, message.payload); });
  }

  function nothing() { return undefined; }

  var api = {
    invoke: invoke,
    listen: listen,
    app: Object.freeze({
      getName: function () { return shell('app:name'); },
      getVersion: function () { return shell('app:version'); },
    }),
    window: Object.freeze({
      label: label,
      minimize: function () { return shell('window:minimize').then(nothing); },
      hide: function () { return shell('window:hide').then(nothing); },
      show: function () { return shell('window:show').then(nothing); },
      close: function () { return shell('window:close').then(nothing); },
      setShadow: function (on) {
        return shell('window:set_shadow', {on: !!on}).then(nothing);
      },
      startDragging: function () { return shell('window:start_dragging').then(nothing); },
      onFocusChanged: function (handler) {
        return listen('quillon:focus', function (focused) { handler(!!focused); });
      },
    }),
    autostart: Object.freeze({
      isEnabled: function () { return shell('autostart:is_enabled'); },
      enable: function () { return shell('autostart:enable').then(nothing); },
      disable: function () { return shell('autostart:disable').then(nothing); },
    }),
    updater: Object.freeze({
      check: function () { return shell('updater:check'); },
      downloadAndInstall: function (onEvent) {
        var name = 'quillon:updater:' + (++nextChannel);
        var unlisten = typeof onEvent === 'function' ? listen(name, onEvent) : nothing;
        return shell('updater:download_and_install', {channel: name}).then(function () {
          unlisten();
        }, function (error) {
          unlisten();
          throw error;
        });
      },
    }),
    process: Object.freeze({
      relaunch: function () { return shell('process:restart').then(nothing); },
    }),
  };

  Object.defineProperty(window, '__quillonDispatch', {value: dispatch});
  Object.defineProperty(window, 'quillon', {value: Object.freeze(api), enumerable: true});

  // Drag regions: a primary-button press moves the window, unless it lands on a control.
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0) return;
    var target = event.target instanceof Element ? event.target : event.target.parentElement;
    var region = target && target.closest('[data-quillon-drag-region]');
    if (!region) return;
    var control = target.closest('button, input, a, [data-quillon-no-drag]');
    if (control && region.contains(control)) return;
    event.preventDefault();
    shell('window:start_dragging').catch(nothing);
  }, true);
})();
