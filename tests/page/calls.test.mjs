// The order of the page's calls to the back-end and its subscriptions.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { LISTENED_EVENTS, launchBrowser, openPage } from './harness.mjs'

let browser
before(async () => {
  browser = await launchBrowser()
})
after(() => browser?.close())

describe('start-up', () => {
  test('checks for updates first and subscribes within the same script evaluation', async () => {
    const p = await openPage(browser)
    try {
      const [first, ...rest] = p.logAtEnd
      assert.equal(first, 'call:CheckUpdates')
      assert.deepEqual(rest.sort(), LISTENED_EVENTS.map((e) => 'on:' + e).sort())
      assert.deepEqual(p.pageErrors, [])
    } finally {
      await p.close()
    }
  })
})

describe('StartGame follows the settled check', () => {
  const outcomes = [
    { outcome: 'resolve', value: undefined, logged: [] },
    { outcome: 'reject', value: 'status fetch failed: 404', logged: ['console:status fetch failed: 404'] },
  ]
  for (const { outcome, value, logged } of outcomes) {
    test(`after the check is ${outcome === 'resolve' ? 'resolved' : 'rejected'}`, async () => {
      const p = await openPage(browser)
      try {
        // Events of a running check must not start the game.
        await p.emit('set_version', '1.0.7')
        await p.emit('pending_updates')
        await p.emit('start_download')
        await p.emit('download_progress', { percent: 50, size: 500, total: 1000 })
        await p.emit('download_complete')
        await p.emit('updates_done')
        const before = await p.log()
        assert.deepEqual(
          before.filter((l) => l.startsWith('call:')),
          ['call:CheckUpdates'],
        )

        await p.settle('CheckUpdates', outcome, value)
        const afterSettle = (await p.log()).slice(before.length)
        assert.deepEqual(afterSettle, [...logged, 'call:StartGame'])
        assert.deepEqual(p.pageErrors, [])
      } finally {
        await p.close()
      }
    })
  }
})

describe('a failing StartGame', () => {
  test('leaves the page as it was, without an unhandled rejection', async () => {
    const p = await openPage(browser)
    try {
      await p.emit('set_version', '1.0.7')
      await p.emit('start_download')
      await p.emit('download_progress', { percent: 24.69134, size: 1234567, total: 5000000 })
      await p.settle('CheckUpdates', 'reject', 'download failed')
      await p.waitForLogo()
      const logBefore = await p.log()

      await p.settle('StartGame', 'reject', 'game not found')
      assert.deepEqual(await p.view(), {
        chip: 'v1.0.7',
        status: 'Scarico aggiornamenti 25% (1235 Kb / 5000 Kb) ...',
        logo: true,
        background: 'rgb(34, 84, 0)',
      })
      assert.deepEqual((await p.log()).slice(logBefore.length), [])
      assert.deepEqual(p.pageErrors, [])

      // The stub does notice a rejection that nobody handles.
      await p.page.evaluate(() => {
        Promise.reject('control')
        return new Promise((resolve) => setTimeout(resolve, 0))
      })
      assert.deepEqual((await p.log()).slice(logBefore.length), ['unhandled:control'])
    } finally {
      await p.close()
    }
  })
})
