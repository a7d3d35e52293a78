// A stand-in for the launcher's page runtime, with the names the shell gives
// page scripts: window.zentivarollo.App and window.zentivarollo.on. Calls,
// subscriptions and console lines go to one log in the order they happen; the
// test settles the calls' promises and emits events through window.stub.
// Like the shell, the hooks act on a later task, never inside a running
// script evaluation, and each resolves only after the page has re-rendered.
(() => {
  const log = []
  const listeners = {}
  const pending = []
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0))
  const show = (x) => (typeof x === 'string' ? x : JSON.stringify(x))

  for (const level of ['log', 'error', 'warn']) {
    const original = console[level].bind(console)
    console[level] = (...args) => {
      log.push('console:' + args.map(show).join(' '))
      original(...args)
    }
  }
  window.addEventListener('unhandledrejection', (e) => log.push('unhandled:' + show(e.reason)))
  window.addEventListener('error', (e) => log.push('error:' + e.message))

  const call = (name) => () => {
    log.push('call:' + name)
    return new Promise((resolve, reject) => pending.push({ name, resolve, reject }))
  }

  window.zentivarollo = {
    App: {
      CheckUpdates: call('CheckUpdates'),
      CheckIfGameExists: call('CheckIfGameExists'),
      StartGame: call('StartGame'),
    },
    on(name, listener) {
      log.push('on:' + name)
      ;(listeners[name] = listeners[name] || []).push(listener)
    },
  }

  window.stub = {
    log: () => log.slice(),
    async emit(name, ...args) {
      await nextTask()
      for (const listener of listeners[name] || []) listener(...args)
      await nextTask()
    },
    // Settles the oldest unsettled call of that name: outcome 'resolve' or 'reject'.
    async settle(name, outcome, value) {
      await nextTask()
      const i = pending.findIndex((p) => p.name === name)
      if (i < 0) throw new Error('no unsettled call of ' + name)
      const [p] = pending.splice(i, 1)
      p[outcome](value)
      await nextTask()
    },
  }
})()
