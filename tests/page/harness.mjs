// Loads the built launcher page into headless Chromium the way the shell
// does: a start document with <div id="app"> (and, when asked, the page's
// first frame after it), the page runtime, then the style sheet in the head,
// then the page script evaluated as a classic script.
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))
const frontend = path.resolve(here, '../../frontend')
const { chromium } = createRequire(path.join(frontend, 'package.json'))('playwright-core')

// ZV_PAGE_DIST points the tests at another build of the page.
const dist = process.env.ZV_PAGE_DIST || path.join(frontend, 'dist')
export const pageScript = readFileSync(path.join(dist, 'app.js'), 'utf8')
const pageStyle = readFileSync(path.join(dist, 'app.css'), 'utf8')
export const firstFrame = readFileSync(path.join(dist, 'first-frame.html'), 'utf8')
const stubRuntime = readFileSync(path.join(here, 'stub_runtime.js'), 'utf8')
const startDocument = (frame = '') =>
  '<!DOCTYPE html><html lang="en"><head><meta charset="UTF-8"></head><body><div id="app"></div>' +
  frame +
  '</body></html>'

export const LISTENED_EVENTS = [
  'set_version',
  'start_download',
  'download_progress',
  'download_complete',
  'updates_done',
]

// Where screenshots go: the run's artifact folder, else a new temporary one.
export function artifactFolder() {
  const dir = process.env.ZV_TEST_ARTIFACTS
  if (!dir) return mkdtempSync(path.join(os.tmpdir(), 'zentivarollo-page-'))
  mkdirSync(dir, { recursive: true })
  return dir
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    // Scroll bars stay visible, as in the launcher's window.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
}

// Returns the page, what the page asked of the network, and the stub's log as
// it stood when the page script's evaluation ended. `beforePage`, a script,
// runs after the runtime and before the page files, to shape the engine.
// `withFirstFrame` starts from the start document that carries the page's
// first frame; `upTo` stops after the 'document' or the 'style' sheet
// instead of running the page script.
export async function openPage(
  browser,
  viewport = { width: 640, height: 480 },
  { beforePage, withFirstFrame = false, upTo = 'script' } = {},
) {
  const context = await browser.newContext({ viewport })
  const page = await context.newPage()
  const requests = []
  page.on('request', (r) => {
    if (!r.url().startsWith('data:')) requests.push(r.url())
  })
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))

  await page.setContent(startDocument(withFirstFrame ? firstFrame : ''))
  await page.addScriptTag({ content: stubRuntime })
  if (beforePage) await page.addScriptTag({ content: beforePage })
  const logAtEnd = await page.evaluate(
    ({ css, js, upTo }) => {
      if (upTo === 'document') return window.stub.log()
      const style = document.createElement('style')
      style.textContent = css
      document.head.appendChild(style)
      if (upTo === 'style') return window.stub.log()
      const script = document.createElement('script')
      script.textContent = js
      document.head.appendChild(script)
      return window.stub.log()
    },
    { css: pageStyle, js: pageScript, upTo },
  )

  return {
    page,
    requests,
    pageErrors,
    logAtEnd,
    log: () => page.evaluate(() => window.stub.log()),
    emit: (name, ...args) => page.evaluate(([n, a]) => window.stub.emit(n, ...a), [name, args]),
    settle: (name, outcome, value) =>
      page.evaluate(([n, o, v]) => window.stub.settle(n, o, v), [name, outcome, value]),
    // What a user sees of the page; chip and status are null while hidden.
    view: () =>
      page.evaluate(() => {
        const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null
        const app = document.querySelector('.v-application')
        return {
          chip: text('.v-chip'),
          status: text('footer.v-footer span'),
          logo: [...document.querySelectorAll('.v-image__image')].some((e) =>
            e.style.backgroundImage.includes('data:image/png;base64,'),
          ),
          background: app && getComputedStyle(app).backgroundColor,
        }
      }),
    // Waits until the logo is decoded and its fade-in has ended.
    waitForLogo: () =>
      page.waitForFunction(
        () =>
          [...document.querySelectorAll('.v-image__image')].some((e) =>
            e.style.backgroundImage.includes('data:image/png;base64,'),
          ) &&
          !document.querySelector('[class*="-transition-enter"], [class*="-transition-leave"]') &&
          document.getAnimations().length === 0,
      ),
    close: () => context.close(),
  }
}
